#include "gfx/screen_state.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gfx/platform/update_thread.hpp"
#include "gfx/platform/update_wait.hpp"

namespace gfx::detail {
namespace {

using namespace std::chrono_literals;

thread_local bool t_update_thread = false;

// A screen whose close stopped waiting for its update thread, which is still
// inside the window system and uses this state. Program thread only.
ScreenState* g_abandoned = nullptr;

void update_thread(ScreenState& s, std::uint32_t flags, std::int32_t refresh, std::string title) {
    t_update_thread = true;
    update_thread_started();
    screen_attach_backend(s);
    std::string why;
    std::int32_t got = 0;
    const bool ok = screen_open_backend(*s.backend, s, flags, refresh, title, why, got);
    {
        std::lock_guard guard(s.life_mutex);
        s.open_done = true;
        s.open_ok = ok;
        s.open_why = why;
        if (ok) {
            s.flags = flags;
            s.refresh = got;
        }
    }
    s.life_cv.notify_all();
    if (ok) {
        UpdateWait wait(s.stop);
        while (wait.sleep(10ms)) screen_run_cycle(s);
        screen_set_in_window_system(s, true);
        s.backend->close();
    }
    {
        std::lock_guard guard(s.life_mutex);
        s.finished = true;
    }
    s.life_cv.notify_all();
}

}  // namespace

// An update thread for `entry`, waited for until it has taken the display or
// ended.
bool start_update_cycles(ScreenState& s, const BackendEntry& entry, std::uint32_t flags, std::int32_t refresh,
                         std::string& why) {
    s.backend = entry.make();
    s.entry = &entry;
    s.open_done = s.open_ok = s.finished = false;
    s.thread = std::thread(update_thread, std::ref(s), flags, refresh, screen_title_now());
    std::unique_lock hold(s.life_mutex);
    s.life_cv.wait(hold, [&] { return s.open_done; });
    if (s.open_ok) return true;
    why = s.open_why.empty() ? "could not open" : s.open_why;
    hold.unlock();
    s.thread.join();
    s.backend.reset();
    s.entry = nullptr;
    return false;
}

void stop_update_cycles(std::unique_ptr<ScreenState> s) {
    // The thread sees the stop within a cycle. A switch of mode or the close
    // of the window keeps it in the window system longer: X11 waits up to 2 s
    // for a window to map and 0.5 s for one to withdraw; a switch stops at
    // its next step once it sees the stop. Ending the process under the
    // thread would destroy what it still uses, so the close waits for it, up
    // to a bound, and says so while it does.
    const auto start = std::chrono::steady_clock::now();
    bool finished = false;
    {
        std::unique_lock hold(s->life_mutex);
        const auto done = [&] { return s->finished; };
        finished = s->life_cv.wait_until(hold, start + screen_close_waits().cycle, done);
        if (!finished && s->in_window_system) {
            hold.unlock();
            screen_say("waiting for the window system to give the display back");
            hold.lock();
            finished = s->life_cv.wait_until(hold, start + screen_close_waits().window_system, done);
        }
    }
    if (finished) {
        s->thread.join();
        return;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    screen_say("the window system has not given the display back after " + std::to_string(waited.count()) +
               " ms; it is left to the end of the program");
    // A back end stuck in the window system keeps its thread and the state
    // it uses; the next screen_open frees them once the thread has ended.
    g_abandoned = s.release();
}

bool no_update_thread_left_behind() {
    if (g_abandoned == nullptr) return true;
    {
        std::lock_guard guard(g_abandoned->life_mutex);
        if (!g_abandoned->finished) return false;
    }
    g_abandoned->thread.join();
    delete g_abandoned;
    g_abandoned = nullptr;
    return true;
}

bool on_update_thread() { return t_update_thread; }

}  // namespace gfx::detail
