// The switch of mode that a window manager's view of a window asks for, for
// the back ends whose window managers report that view as a state of the
// window rather than as a request (X11's _NET_WM_STATE, read by "X11" and by
// "SDL" on X11). Plain logic over the state read and the time: no window
// system is called here.
//
// Threads: one instance per back end, used on the thread that runs it.
#pragma once

#include <chrono>

namespace gfx::detail {

// The window manager's view of a window.
struct WindowManagerState {
    bool maximised = false;   // maximised either way
    bool full_screen = false;
    bool hidden = false;      // minimised
};

// A window that the window manager maximises or makes full screen asks once
// for full screen, on the change and not again while the state stays.
// Nothing asks while the window manager is still placing a new window: the
// first state it is given, and every state read in its first `placing` after
// it was mapped. A tiling window manager (sway, i3) maps every window
// maximised, often in two writes: first the state the window had, then
// maximised as it tiles it. Read between the two, the second looked like a
// person's maximise, and a window that had just left full screen switched
// straight back.
class WindowManagerSwitch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration placing = std::chrono::seconds(2);

    // The window was mapped at `at` (each map starts the placing again).
    void mapped(Clock::time_point at) { mapped_at_ = at; }
    // True when `state`, read at `now` after a change of the window's state,
    // asks a window (not full screen) to switch.
    bool read(const WindowManagerState& state, bool full_screen, Clock::time_point now) {
        const bool wants = state.maximised || state.full_screen;
        const bool settled = seen_ && now - mapped_at_ >= placing;
        const bool asks = !full_screen && wants && !wanted_ && settled;
        wanted_ = wants;
        seen_ = true;
        return asks;
    }
    // A new window: nothing read yet.
    void reset() {
        wanted_ = seen_ = false;
        mapped_at_ = {};
    }

private:
    bool wanted_ = false;  // maximised or full screen, as last read
    bool seen_ = false;    // a state was read since the window was made
    Clock::time_point mapped_at_{};
};

}  // namespace gfx::detail
