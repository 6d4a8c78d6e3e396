// What the back ends that make X11 windows ("X11", and "SDL" when SDL runs
// on X11) tell the window manager and ask the server, in one place so both
// windows behave alike under every window manager.
//
// The display and window are passed as Xlib's Display* and Window, typed
// here as opaque values so that a back end's own code never meets Xlib's
// macros (Status, None, Bool). Every call is made on the thread that uses
// the connection: the screen's update thread.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/backends/shared/window_manager_switch.hpp"

namespace gfx::detail {

using X11Display = void*;            // Xlib's Display*
using X11Window = unsigned long;     // Xlib's Window

struct X11WindowHints {
    // The client area's top-left corner on the root window and its size.
    // The window manager is asked to put the client area itself there
    // (static gravity), not its frame, so a centred window is centred.
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool full_screen = false;
    // Windowed: offer a maximise action and button (a maximise then asks
    // for full screen); false keeps the window at exactly its size with no
    // maximise. Never resizable either way.
    bool maximisable = false;
};

// Sets the size, position, decoration and function hints of a window that is
// about to be mapped (or re-read by the window manager when set on a mapped
// one). A full-screen window gets no decorations and asks for the
// _NET_WM_STATE_FULLSCREEN state.
void x11_hint_window(X11Display display, X11Window window, const X11WindowHints& hints);

// The window manager's view of the window, from its _NET_WM_STATE property.
WindowManagerState x11_window_state(X11Display display, X11Window window);

// A monitor's rectangle on the root window, in pixels.
struct X11Monitor {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    // Its Xinerama index, by which window managers name monitors; -1 when
    // the server has no Xinerama view of it.
    std::int32_t index = -1;
};

// The monitor a program's window belongs on: RandR's primary monitor (its
// first where none is marked primary); Xinerama's first screen where RandR
// 1.5 reports none; else the whole screen. Asked afresh at each call, so a
// monitor added or made primary counts from the next window on.
X11Monitor x11_main_monitor(X11Display display);

// Asks the window manager, where it offers _NET_WM_FULLSCREEN_MONITORS, to
// cover exactly `monitor` with the full-screen window (others cover the
// monitor the window is on, which the window's position chooses). Nothing
// when the monitor has no Xinerama index.
void x11_full_screen_monitor(X11Display display, X11Window window, const X11Monitor& monitor);

// The desktop's whole scale factor for a window's page, 1 to 8: GDK_SCALE
// where set to a whole number, else the Xft.dpi resource divided by 96 and
// rounded down (192: 2; 144: 1), else 1.
std::int32_t x11_scale_factor(X11Display display);

// The id of the default screen's default visual on the X server that
// DISPLAY names; 0 when none can be reached. Opens a connection of its own.
unsigned long x11_default_visual_id();

// Takes a mapped window off the screen and waits (at most half a second)
// until the window manager has let go of it, before the window is destroyed.
// A window destroyed while the window manager still manages it can have its
// id reused at once by the next window of a new connection, and a window
// manager that then lets go of the old one places the new one wrongly.
void x11_withdraw_window(X11Display display, X11Window window);

// Whether Return or the keypad's Enter is down on the keyboard now, whichever
// window has the focus (one round trip to the server).
bool x11_enter_held(X11Display display);

// Xlib's error handler is one per process. While a connection is trapped,
// its protocol errors (a shared-memory attach the server refused, a focus
// request it would not grant) are recorded instead of ending the program;
// other connections' errors go to the handler that was there before, which
// the last untrap puts back. Which connection is trapped, and its errors,
// belong to the calling thread: update thread, one connection per thread.
void x11_trap_errors(X11Display display);
void x11_untrap_errors();
// The code of the last error recorded on this thread's trapped connection, 0
// for none; clears it. Errors arrive asynchronously: XSync first to see a request's.
int x11_take_error();

// While a screen shows on an X server, a connection to that server that
// breaks (the server ended, as at logout, or the network went) ends the
// program through display_lost, on whichever thread found it. Xlib's own
// handler would call exit there, and run the exit list on the update thread
// while the program's thread draws on. Other connections keep the handler
// they had. Each back end instance owns its watch, so a screen opened again
// and a thread that a close left behind never share one. Call watch after the
// connection is open (and again after anything that may have set a handler
// of its own, such as SDL's start-up), unwatch before it closes (the
// destructor unwatches too). Update thread; display() and server() are read
// by the handler under the watch list's lock.
class X11ServerWatch {
public:
    X11ServerWatch() = default;
    X11ServerWatch(const X11ServerWatch&) = delete;
    X11ServerWatch& operator=(const X11ServerWatch&) = delete;
    ~X11ServerWatch() { unwatch(); }

    void watch(X11Display display);
    void unwatch();
    X11Display display() const { return display_; }
    const std::string& server() const { return server_; }

private:
    X11Display display_ = nullptr;
    std::string server_;
};

}  // namespace gfx::detail
