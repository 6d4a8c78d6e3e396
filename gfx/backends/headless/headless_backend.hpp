// The "Headless" display back end: a real back end with an update thread and
// a monitor that lives in memory, for tests and for rendering without a
// window system. It is opened only when asked for by name
// (screen_request_backend("Headless")), never as a fallback.
//
// The control functions below may be called from any thread; they act on the
// Headless back end of the open screen and do nothing without one. What they
// do is queued, as a window system queues its events, and reported to the
// screen at the back end's next poll; keys reach the screen's key table only
// through the screen's sample after that, like a real display's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/backends/backend.hpp"

namespace gfx {

struct HeadlessMonitor {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB as presented, row by row
};

// What the monitor shows now: updated only from the rows presented.
HeadlessMonitor headless_monitor();
// Number of present calls (cycles that found a changed row).
std::uint64_t headless_present_count();
// Waits until `cycles` more update cycles have run; false if no Headless
// screen is open or two seconds pass. Where the cycles run on the program's
// thread (the browser), these waits run the cycle themselves.
bool headless_wait_cycles(int cycles);

// Key events by PC first-set scan code (0..127), as the keyboard sees them,
// whichever window has the focus. With the focus a press is latched: it
// reads as held at the next sample even if released before it, and the
// press returns once an update cycle has sampled it (the cycle after the
// poll that reported it; at most two seconds), so key_down sees it then. Without the focus nothing is sampled and keys
// read as up; a key still held when the focus returns reads as held again
// from the next sample. Neither may be called while holding the display
// lock (the sample would wait for it).
void headless_press_key(int scan_code);
void headless_release_key(int scan_code);
// Sets a key down or up without a latch and returns once an update cycle has
// sampled it, so key_down answers accordingly from then on; for runs scripted
// against a driven clock (the result does not depend on when the update
// thread samples). Not while holding the display lock.
void headless_set_key_now(int scan_code, bool down);
// The window gains or loses the focus (it starts with the focus).
void headless_set_focus(bool focused);
// Asks for a switch between full screen and window, as Alt+Enter would.
void headless_request_switch();

// What the back end was last told, for tests.
struct HeadlessWindow {
    bool open = false;
    bool full_screen = false;
    std::string title;
    std::int32_t pointer_x = -1, pointer_y = -1;
    bool pointer_hidden = false;
    bool pointer_confined = false;
    int opens = 0;  // successful opens, mode switches included
};
HeadlessWindow headless_window();

namespace detail {
std::unique_ptr<Backend> make_headless_backend();
}

}  // namespace gfx
