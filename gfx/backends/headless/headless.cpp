#include "gfx/backends/headless/headless.hpp"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

#include "gfx/backends/shared/key_latch.hpp"
#include "gfx/backends/shared/pointer_state.hpp"

namespace gfx {
namespace {

// State shared between the update thread (the back end's members) and the
// control functions called by tests from other threads; under g_mutex.
std::mutex g_mutex;
std::condition_variable g_cycled;
struct Shared {
    bool exists = false;
    HeadlessMonitor monitor;
    std::uint64_t presents = 0;
    std::uint64_t cycles = 0;
    std::uint64_t samples = 0;
    detail::KeyLatch keys;
    detail::PointerState pointer;
    bool focused = true;
    bool focus_event = false;
    bool toggle_event = false;
    HeadlessWindow window;
} g_shared;

class HeadlessBackend final : public detail::Backend {
public:
    // Destroying the back end (screen_close) clears the shared state.
    ~HeadlessBackend() override { release(); }

    bool open(const detail::DisplayRequest& request, std::string& why) override {
        std::lock_guard guard(g_mutex);
        if (g_shared.exists && !owner_) {
            why = "already in use";
            return false;
        }
        owner_ = true;
        g_shared.exists = true;
        g_shared.monitor.width = request.width;
        g_shared.monitor.height = request.height;
        g_shared.monitor.pixels.assign(static_cast<std::size_t>(request.width) * request.height, 0);
        g_shared.window.open = true;
        g_shared.window.full_screen = request.full_screen;
        g_shared.window.title = request.title;
        g_shared.window.opens++;
        return true;
    }

    void close() override {
        std::lock_guard guard(g_mutex);
        if (!owner_) return;
        g_shared.window.open = false;
        // A mode switch reopens at once; the monitor and counters stay.
    }

    int refresh_rate() const override { return 60; }

    void present(const detail::FrameView& frame) override {
        std::lock_guard guard(g_mutex);
        auto& monitor = g_shared.monitor;
        for (std::int32_t y = 0; y < frame.height && y < monitor.height; ++y) {
            if (frame.row_changed[y] == 0) continue;
            std::memcpy(&monitor.pixels[static_cast<std::size_t>(y) * monitor.width],
                        frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitch,
                        static_cast<std::size_t>(std::min(frame.width, monitor.width)) * 4);
        }
        g_shared.presents++;
    }

    bool active() const override {
        std::lock_guard guard(g_mutex);
        return g_shared.focused;
    }

    void sample_keys(std::uint8_t (&table)[128]) override {
        std::lock_guard guard(g_mutex);
        g_shared.keys.sample(table);
        g_shared.samples++;
        g_cycled.notify_all();
    }

    void poll(detail::BackendEvents& events) override {
        {
            std::lock_guard guard(g_mutex);
            events.focus_changed = std::exchange(g_shared.focus_event, false);
            events.toggle_requested = std::exchange(g_shared.toggle_event, false);
            g_shared.cycles++;
        }
        g_cycled.notify_all();
    }

    void set_title(const std::string& title) override {
        std::lock_guard guard(g_mutex);
        g_shared.window.title = title;
    }

    void set_pointer(const detail::PointerRequest& request) override {
        std::lock_guard guard(g_mutex);
        if (request.move) {
            g_shared.window.pointer_x = request.x;
            g_shared.window.pointer_y = request.y;
        }
        g_shared.pointer.apply(request);
        g_shared.window.pointer_hidden = g_shared.pointer.hidden;
        g_shared.window.pointer_confined = g_shared.pointer.confined;
    }

    // The last owner's end clears the shared state for the next screen.
    void release() {
        std::lock_guard guard(g_mutex);
        if (!owner_) return;
        owner_ = false;
        g_shared = Shared{};
    }

private:
    bool owner_ = false;
};

// Where the cycles run on the program's thread, waiting would never end:
// the cycle runs here instead, without the back end's lock, which its
// members take.
bool run_cycle_here(std::unique_lock<std::mutex>& hold) {
    if (!detail::update_cycles_inline()) return false;
    hold.unlock();
    detail::run_update_cycle_now();
    hold.lock();
    return true;
}

// Keys reach the key table only through sample_keys, as on a real display.
// Waiting here for the first sample that began after the change makes the
// change visible to key_down when the caller returns, so a driven run reacts
// on a known frame. Without the focus nothing is sampled and keys read as up.
void wait_for_sample(std::unique_lock<std::mutex>& hold) {
    if (run_cycle_here(hold)) return;
    const std::uint64_t target = g_shared.samples + 1;
    g_cycled.wait_for(hold, std::chrono::seconds(2),
                      [&] { return !g_shared.exists || !g_shared.focused || g_shared.samples >= target; });
}

}  // namespace

HeadlessMonitor headless_monitor() {
    std::lock_guard guard(g_mutex);
    return g_shared.monitor;
}

std::uint64_t headless_present_count() {
    std::lock_guard guard(g_mutex);
    return g_shared.presents;
}

bool headless_wait_cycles(int cycles) {
    std::unique_lock hold(g_mutex);
    if (!g_shared.exists) return false;
    const std::uint64_t target = g_shared.cycles + static_cast<std::uint64_t>(cycles);
    if (detail::update_cycles_inline()) {
        for (int i = 0; i < cycles && g_shared.exists; ++i) run_cycle_here(hold);
        return g_shared.exists && g_shared.cycles >= target;
    }
    return g_cycled.wait_for(hold, std::chrono::seconds(2),
                             [&] { return !g_shared.exists || g_shared.cycles >= target; }) &&
           g_shared.exists;
}

void headless_press_key(int scan_code) {
    if (scan_code < 0 || scan_code > 127) return;
    std::unique_lock hold(g_mutex);
    if (!g_shared.exists) return;
    const auto code = static_cast<std::uint8_t>(scan_code);
    if (!g_shared.focused) {
        g_shared.keys.hold(code, true);
        return;
    }
    g_shared.keys.press(code);
    wait_for_sample(hold);
}

void headless_release_key(int scan_code) {
    if (scan_code < 0 || scan_code > 127) return;
    std::lock_guard guard(g_mutex);
    g_shared.keys.release(static_cast<std::uint8_t>(scan_code));
}

void headless_set_key_now(int scan_code, bool down) {
    if (scan_code < 0 || scan_code > 127) return;
    std::unique_lock hold(g_mutex);
    if (!g_shared.exists) return;
    g_shared.keys.hold(static_cast<std::uint8_t>(scan_code), down);
    wait_for_sample(hold);
}

void headless_set_focus(bool focused) {
    std::lock_guard guard(g_mutex);
    if (g_shared.focused == focused) return;
    g_shared.focused = focused;
    g_shared.focus_event = true;
    // The screen clears its key table on the change and samples nothing
    // while the focus is away; a key still held when it returns reads as
    // held again from the next sample, as a real keyboard's does. A press
    // made and released without the focus went to another window.
    g_shared.keys.clear_latches();
}

void headless_request_toggle() {
    std::lock_guard guard(g_mutex);
    g_shared.toggle_event = true;
}

HeadlessWindow headless_window() {
    std::lock_guard guard(g_mutex);
    return g_shared.window;
}

namespace detail {
std::unique_ptr<Backend> make_headless_backend() { return std::make_unique<HeadlessBackend>(); }
}  // namespace detail

}  // namespace gfx
