#include "gfx/backends/headless/headless_backend.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "gfx/backends/backend_input.hpp"
#include "gfx/backends/shared/pointer_state.hpp"
#include "gfx/backends/shared/scan_codes.hpp"

namespace gfx {
namespace {

// The Headless world: its monitor, its keyboard and its window, reached by
// the update thread (the back end's members) and by the control functions
// that tests call from other threads; under g_mutex. The control functions
// queue what happens as a window system queues its events; the back end's
// poll reports the queue to the screen's input as facts, in order.
std::mutex g_mutex;
std::condition_variable g_cycled;

struct HeadlessEvent {
    enum Kind { Down, Up, Set, SetUp, Focus, Blur, SwitchAsked } kind;
    std::uint8_t scan = 0;
};

struct HeadlessWorld {
    bool exists = false;
    HeadlessMonitor monitor;
    std::uint64_t presents = 0;
    std::uint64_t cycles = 0;     // polls so far
    bool keyboard[128] = {};      // keys down on the keyboard, whichever window has the focus
    bool focused = true;          // the window system's word: the window has the focus
    std::vector<HeadlessEvent> queue;
    std::uint64_t queued = 0;     // events queued so far
    std::uint64_t reported = 0;   // of which reported by a poll
    detail::PointerState pointer;
    HeadlessWindow window;
} g_world;

// Tells `input` the keys held on the keyboard, as a window system does when
// the focus arrives.
void report_keyboard(detail::BackendInput& input) {
    detail::BackendInput::HeldKey held[128];
    std::size_t count = 0;
    for (int c = 1; c < 128; ++c) {
        if (g_world.keyboard[c]) held[count++] = {c, static_cast<std::uint8_t>(c)};
    }
    input.keys_held({held, count});
}

void report(const HeadlessEvent& e, detail::BackendInput& input) {
    using Repeat = detail::BackendInput::Repeat;
    switch (e.kind) {
        case HeadlessEvent::Down: input.key_down(e.scan, e.scan, Repeat::Unknown, false); break;
        case HeadlessEvent::Up: input.key_up(e.scan, e.scan); break;
        case HeadlessEvent::Set:
        case HeadlessEvent::SetUp:
            if (input.focused()) input.key_set(e.scan, e.scan, e.kind == HeadlessEvent::Set);
            break;
        case HeadlessEvent::Focus:
        case HeadlessEvent::Blur:
            if (input.focused() == (e.kind == HeadlessEvent::Focus)) break;
            input.focus(e.kind == HeadlessEvent::Focus);
            if (e.kind == HeadlessEvent::Focus) report_keyboard(input);
            break;
        case HeadlessEvent::SwitchAsked:
            input.key_down(detail::scan_enter, detail::scan_enter, Repeat::No, true);
            input.key_up(detail::scan_enter, detail::scan_enter);
            break;
    }
}

// Under g_mutex: the event's number in the queue's order.
std::uint64_t queue_event(HeadlessEvent e) {
    g_world.queue.push_back(e);
    return ++g_world.queued;
}

// Under g_mutex: key `code` goes down or up on the keyboard, and `kind` is
// queued for the window (which ignores a press while it has no focus); the
// event's number, or 0 without a Headless screen (nothing done).
std::uint64_t key_event(std::uint8_t code, bool down, HeadlessEvent::Kind kind) {
    if (!g_world.exists) return 0;
    g_world.keyboard[code] = down;
    return queue_event({kind, code});
}

class HeadlessBackend final : public detail::Backend {
public:
    // Destroying the back end (screen_close) clears the shared state.
    ~HeadlessBackend() override { release(); }

    bool open(const detail::DisplayRequest& request, std::string& why) override {
        std::lock_guard guard(g_mutex);
        if (g_world.exists && !owner_) {
            why = "already in use";
            return false;
        }
        const bool first = !g_world.exists;
        owner_ = true;
        g_world.exists = true;
        // A new screen's window starts with the focus, the window of a mode
        // switch keeps the old one's.
        if (first) g_world.focused = true;
        input().window_opened(request.full_screen, g_world.focused);
        if (g_world.focused) report_keyboard(input());
        g_world.monitor.width = request.width;
        g_world.monitor.height = request.height;
        g_world.monitor.pixels.assign(static_cast<std::size_t>(request.width) * request.height, 0);
        g_world.window.open = true;
        g_world.window.full_screen = request.full_screen;
        g_world.window.title = request.title;
        g_world.window.opens++;
        return true;
    }

    void close() override {
        std::lock_guard guard(g_mutex);
        if (!owner_) return;
        g_world.window.open = false;
        // A mode switch reopens at once; the monitor and counters stay.
    }

    int refresh_rate() const override { return 60; }

    void present(const detail::FrameView& frame) override {
        std::lock_guard guard(g_mutex);
        auto& monitor = g_world.monitor;
        std::int32_t first = 0, last = 0;
        if (frame.changed_span(first, last) && first < monitor.height) {
            frame.copy_changed_rows(first, std::min(last, monitor.height - 1),
                                    reinterpret_cast<std::uint8_t*>(&monitor.pixels[static_cast<std::size_t>(first) *
                                                                                    monitor.width]),
                                    static_cast<std::ptrdiff_t>(monitor.width) * 4, monitor.width);
        }
        g_world.presents++;
    }

    bool active() const override { return input().focused(); }

    void poll() override {
        {
            std::lock_guard guard(g_mutex);
            for (const HeadlessEvent& e : g_world.queue) report(e, input());
            g_world.queue.clear();
            g_world.reported = g_world.queued;
            g_world.cycles++;
        }
        g_cycled.notify_all();
    }

    void set_title(const std::string& title) override {
        std::lock_guard guard(g_mutex);
        g_world.window.title = title;
    }

    void set_pointer(const detail::PointerRequest& request) override {
        std::lock_guard guard(g_mutex);
        if (request.move) {
            g_world.window.pointer_x = request.x;
            g_world.window.pointer_y = request.y;
        }
        g_world.pointer.apply(request);
        g_world.window.pointer_hidden = g_world.pointer.hidden;
        g_world.window.pointer_confined = g_world.pointer.confined;
    }

    // The last owner's end clears the shared state for the next screen.
    void release() {
        std::lock_guard guard(g_mutex);
        if (!owner_) return;
        owner_ = false;
        g_world = HeadlessWorld{};
    }

private:
    bool owner_ = false;
};

// Where the cycles run on the program's thread, waiting would never end:
// `cycles` cycles run here instead, without the back end's lock, which its
// members take.
bool run_cycles_here(std::unique_lock<std::mutex>& hold, int cycles) {
    if (!detail::update_cycles_inline()) return false;
    hold.unlock();
    for (int i = 0; i < cycles; ++i) detail::run_update_cycle_now();
    hold.lock();
    return true;
}

// Keys reach the key table only through the screen's sample, as on a real
// display: the poll that reports event `number` comes first, and the cycle
// after it samples. Waiting for that cycle to end makes the change visible
// to key_down when the caller returns, so a driven run reacts on a known
// frame. Without the focus nothing is sampled and keys read as up.
void wait_for_sample(std::unique_lock<std::mutex>& hold, std::uint64_t number) {
    if (!g_world.focused || run_cycles_here(hold, 2)) return;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const auto gone = [] { return !g_world.exists || !g_world.focused; };
    if (!g_cycled.wait_until(hold, limit, [&] { return gone() || g_world.reported >= number; }) || gone()) return;
    const std::uint64_t target = g_world.cycles + 1;
    g_cycled.wait_until(hold, limit, [&] { return gone() || g_world.cycles >= target; });
}

}  // namespace

HeadlessMonitor headless_monitor() {
    std::lock_guard guard(g_mutex);
    return g_world.monitor;
}

std::uint64_t headless_present_count() {
    std::lock_guard guard(g_mutex);
    return g_world.presents;
}

bool headless_wait_cycles(int cycles) {
    std::unique_lock hold(g_mutex);
    if (!g_world.exists) return false;
    const std::uint64_t target = g_world.cycles + static_cast<std::uint64_t>(cycles);
    if (run_cycles_here(hold, cycles)) return g_world.exists && g_world.cycles >= target;
    return g_cycled.wait_for(hold, std::chrono::seconds(2),
                             [&] { return !g_world.exists || g_world.cycles >= target; }) &&
           g_world.exists;
}

void headless_press_key(int scan_code) {
    if (scan_code < 0 || scan_code > 127) return;
    std::unique_lock hold(g_mutex);
    const auto code = static_cast<std::uint8_t>(scan_code);
    if (const std::uint64_t number = key_event(code, true, HeadlessEvent::Down)) wait_for_sample(hold, number);
}

void headless_release_key(int scan_code) {
    if (scan_code < 0 || scan_code > 127) return;
    std::lock_guard guard(g_mutex);
    key_event(static_cast<std::uint8_t>(scan_code), false, HeadlessEvent::Up);
}

void headless_set_key_now(int scan_code, bool down) {
    if (scan_code < 0 || scan_code > 127) return;
    std::unique_lock hold(g_mutex);
    const auto code = static_cast<std::uint8_t>(scan_code);
    const auto kind = down ? HeadlessEvent::Set : HeadlessEvent::SetUp;
    if (const std::uint64_t number = key_event(code, down, kind)) wait_for_sample(hold, number);
}

void headless_set_focus(bool focused) {
    std::lock_guard guard(g_mutex);
    if (!g_world.exists || g_world.focused == focused) return;
    // The screen clears its key table on the change and samples nothing
    // while the focus is away; a key still held when it returns reads as
    // held again from the next sample, as a real keyboard's does.
    g_world.focused = focused;
    queue_event({focused ? HeadlessEvent::Focus : HeadlessEvent::Blur});
}

void headless_request_switch() {
    std::lock_guard guard(g_mutex);
    if (!g_world.exists) return;
    queue_event({HeadlessEvent::SwitchAsked});
}

HeadlessWindow headless_window() {
    std::lock_guard guard(g_mutex);
    return g_world.window;
}

namespace detail {
std::unique_ptr<Backend> make_headless_backend() { return std::make_unique<HeadlessBackend>(); }
}  // namespace detail

}  // namespace gfx
