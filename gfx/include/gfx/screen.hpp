// The one screen: its pages, the visible page, the row-changed flags, the key
// table, and the display back end that shows it from an update thread. Open
// it first; draw each frame into the work page while the display shows the
// other, then switch.
//
//   runtime::runtime_start(argc, argv);
//   if (gfx::screen_open(640, 480, 32, 2, 0, 0) != gfx::Status::Ok) return 1;  // a window, two pages
//   for (int page = 0; gfx::key_down(gfx::key_escape) != -1; page = 1 - page) {
//       gfx::screen_set_pages(page, 1 - page);  // draw into `page`, show the other
//       ...                                     // draw the frame (target nullptr)
//   }
//
// Threads: every operation here is called from the program's thread. The
// back end's update thread wakes about every 10 ms and, holding the display
// lock, copies the rows of the visible page whose row-changed flag is set to
// the display, clears the flags and samples the keys (only while the window
// has the focus); then it handles the window's messages without the lock (a
// window system may hold it there while a window is dragged) and takes the
// lock again for what they asked (a focus change, a switch of mode). The
// program's thread holds the same lock for each drawing operation, each page
// switch, each key read and each pointer call.
//
// The window is the program's: its class (X11's WM_CLASS, the Windows window
// class) is the program's name (runtime_program_name), and on Windows it
// shows the program's icon resource 1 where the program has one.
//
// When the display goes away for good while the screen is open (the
// connection to the window system breaks, as when an X server ends at
// logout, or a switch of mode finds no back end that opens), the layer
// reports one line, "<program>: the display went away (<why>)", through
// report_failure and ends the process at once with status 1, without running
// the exit list: the program's thread is drawing at that moment, and closing
// the screen under it would crash it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gfx/types.hpp"
#include "runtime/text.hpp"

namespace gfx {

// Bit values of screen_open's flags.
inline constexpr std::uint32_t screen_full_screen = 1;     // full screen requested
inline constexpr std::uint32_t screen_opengl = 2;          // allow the "OpenGL" back end
inline constexpr std::uint32_t screen_fixed_mode = 4;      // no switching between full screen and window

// Opens the screen. Refused with IllegalCall (any open screen left as it is)
// when width <= 0, height <= 0 or depth is not 1, 2, 4, 8, 15, 16, 24 or 32.
// Depth 24 becomes 32; a page count below 1 becomes 1. An open screen is
// closed first. Every pixel of every page starts 0xFF000000; the calling
// thread's work page becomes 0 and its default colours 0xFFFFFFFF and
// 0xFF000000. The back ends are tried in this build's order of preference
// (on Windows "DirectX", "GDI"; in the browser "Canvas"; elsewhere "SDL",
// "X11"; then "OpenGL" only with screen_opengl; "Headless" only when named
// through screen_request_backend), each with `refresh` and then with 0: pass
// 1 with `flags` as given, pass 2 with the full-screen bit toggled. Returns
// only after the update thread has taken the
// display or ended. IllegalCall and no screen when every back end failed
// (screen_open_failure tells why), and at once, with nothing tried, while
// the update thread that an earlier screen_close left in the window system
// still runs. The first successful open registers screen_close to run at
// process exit.
//
// While it is open, Alt+Enter or maximising the window (with the focus, and
// without screen_fixed_mode) switches between full screen and a window: the
// back end reopens in the other mode, or in the old one when it cannot (a
// line on standard error then says why); when neither opens, the next back
// end that screen_open would try and that opens
// takes over, in the mode asked for if it can (screen_driver_name then
// names it). Every row is shown again; pages, keys and title carry over.
// The switch runs on the update thread without the display lock, so the
// program draws, switches pages and reads keys while the window system takes
// its time.
Status screen_open(std::int32_t width, std::int32_t height, std::int32_t depth, std::int32_t page_count,
                   std::uint32_t flags, std::int32_t refresh);

// Restricts every screen_open from now on, and the switches of mode of the
// screens it opens, to the back end of this name (for example "Headless",
// which the normal search never picks; a name of the "OpenGL" kind is tried
// without screen_opengl). The restriction stays until an empty name restores
// the normal search; a screen already open keeps the one it was opened with.
// Program thread.
void screen_request_backend(std::string_view name);

// One line naming each back end the last failed screen_open tried and why it
// failed; empty after a successful open.
std::string screen_open_failure();

// Makes `work` the page that drawing onto the screen goes to and `visible` the
// page the display shows. A negative argument leaves that page as it is; both
// negative make both 0; an index outside 0..page count - 1 is ignored. A
// change of the visible page sets every row-changed flag under the display
// lock, so the next update shows the whole page.
// Returns the previous work page in bits 0-7 and the previous visible page in
// bits 8-15; -1 (and nothing changed) when no screen is open.
std::int32_t screen_set_pages(std::int32_t work, std::int32_t visible);

// What screen_driver_name tells: the back end and the screen's geometry.
struct DriverInfo {
    runtime::Text name;  // the back end's own short name; empty without a screen
    std::int32_t width = 0;            // in pixels
    std::int32_t height = 0;           // in pixels
    std::int32_t depth = 0;            // bits per pixel
    std::int32_t bytes_per_pixel = 0;  // of the pages
    std::int32_t pitch = 0;            // bytes from one page row to the next
    std::int32_t refresh_rate = 0;     // in Hz, as the back end or the desktop reports it
};
// The back end's name and the screen's geometry; without a screen an empty
// name, the desktop's size where a back end can tell it, and 0 for bytes per
// pixel and pitch.
DriverInfo screen_driver_name();

// Keeps the first 127 characters as the window title and, with a screen
// open, hands it to the update thread, which shows it in the title bar.
// Never takes the display lock; call it without holding it. Before the first
// call the title is the executable's name (runtime_program_name).
void set_window_title(std::string_view title);
std::string window_title();

// Under the display lock. x >= 0 moves the pointer to the screen pixel
// (min(x, width - 1), y clamped to 0..height - 1); a negative x leaves it.
// cursor 0 hides the pointer over the display, > 0 shows it, < 0 leaves it.
// clip 0 frees the pointer, > 0 confines it to the display, < 0 leaves it.
// IllegalCall when no screen is open, else Ok. The update thread carries the
// request out at its next cycle.
Status set_mouse_cursor(std::int32_t x, std::int32_t y, std::int32_t cursor, std::int32_t clip);

// Scan codes of the keys programs most often ask about.
inline constexpr std::int32_t key_escape = 0x01;
inline constexpr std::int32_t key_enter = 0x1C;
inline constexpr std::int32_t key_space = 0x39;

// -1 while the key with this PC first-set scan code (0..127; Escape is 1) is
// held, else 0. Any other code, or no screen, gives 0. A press that was
// released before the next sample still reads as held until the sample after
// it, so a short tap is never lost. Reads under the display lock.
std::int32_t key_down(std::int32_t scan_code);

// Stops the update thread, gives the display back, then frees the pages and
// tables. Runs by itself at process exit. Waits for the thread at most
// 1000 ms, or while it is in the window system (switching mode, which stops
// at its next step, or closing the window) at most 10 s in all, saying so on
// standard error after the first second ("<program>: waiting for the window
// system to give the display back"). A thread still held there after that is
// said to be left, and runs on, with the state it uses, until it ends (the
// next screen_open then frees that state) or the process does. Program
// thread; not under the display lock.
void screen_close();

// Holds the display lock for the scope, so a caller can group several
// drawing operations; the operations inside then do not take it again.
// Re-entrant on one thread.
class DisplayLock {
public:
    DisplayLock();
    ~DisplayLock();
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;
};

}  // namespace gfx
