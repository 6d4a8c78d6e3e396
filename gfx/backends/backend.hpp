// The seam between the screen and the window system: the interface every
// display back end fills, the screen's input that it reports facts to
// (backend_input.hpp), and the ordered table that screen_open walks
// (backend_table.cpp). A back end lives in a folder of its own beside this
// file and includes this seam, what backends/shared/ offers (including what
// two window systems share, such as x11_wm for "X11" and "SDL" on X11), its
// own window system's headers, and the services beneath the core: its
// operating system's gfx/platform/<os>/ and runtime/ (the program's name, for
// a window class). The core includes no back end; only backend_table.cpp
// does.
//
// Threads: every member of Backend is called on the one thread that runs the
// screen's update cycles, so a back end may keep window-system state that is
// not thread-safe. On the desktops that is the screen's update thread; where
// update_cycles_inline() (the browser) it is the program's thread, inside an
// update cycle run from a key read or a page switch. The screen calls
// present and the request members while it holds the display lock, and poll
// without it: a window system may keep the thread inside poll
// for as long as a person likes (Windows runs a loop of its own while the
// window is dragged or its menu is open), and the program's thread must not
// wait for the display lock meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "gfx/platform/update_thread.hpp"  // update_cycles_inline: which thread calls a back end

namespace gfx::detail {

class BackendInput;

struct DisplayRequest {
    std::int32_t width = 0, height = 0;  // the page size in pixels
    bool full_screen = false;            // take the display rather than open a window
    bool maximisable = true;             // the window offers to maximise (into full screen)
    std::int32_t refresh = 0;            // Hz; 0: the display's default
    std::string title;                   // the window title to start with
};

// The changed rows of the visible page, as 0xAARRGGBB pixels (4 bytes each,
// alpha never shown). row_changed[y] != 0 marks a row to copy.
struct FrameView {
    const std::uint8_t* pixels = nullptr;
    std::int32_t width = 0, height = 0, pitch = 0;
    const std::uint8_t* row_changed = nullptr;

    // The first and last changed rows; false when no row changed.
    bool changed_span(std::int32_t& first, std::int32_t& last) const {
        first = last = -1;
        for (std::int32_t y = 0; y < height; ++y) {
            if (row_changed[y] == 0) continue;
            if (first < 0) first = y;
            last = y;
        }
        return first >= 0;
    }

    // Writes `pixels` pixels of row `in` to `out`.
    using RowCopy = void (*)(const std::uint8_t* in, std::uint8_t* out, std::int32_t pixels);
    static void copy_row(const std::uint8_t* in, std::uint8_t* out, std::int32_t pixels) {
        std::memcpy(out, in, static_cast<std::size_t>(pixels) * 4);
    }

    // Copies each changed row of first..last (inclusive, within the page)
    // through `copy`, at most `out_width` pixels of it, to `out`: the output
    // row of page row `first` starts at `out`, each next row out_pitch bytes
    // further. Rows left unchanged are not written.
    void copy_changed_rows(std::int32_t first, std::int32_t last, std::uint8_t* out, std::ptrdiff_t out_pitch,
                           std::int32_t out_width, RowCopy copy = copy_row) const {
        const std::int32_t pixels = width < out_width ? width : out_width;
        for (std::int32_t y = first; y <= last; ++y, out += out_pitch) {
            if (row_changed[y] != 0) copy(this->pixels + static_cast<std::ptrdiff_t>(y) * pitch, out, pixels);
        }
    }
};

struct PointerRequest {
    bool move = false;
    std::int32_t x = 0, y = 0;  // screen pixel, already clamped
    std::int32_t cursor = -1;   // 0 hide, > 0 show, < 0 leave
    std::int32_t clip = -1;     // 0 free, > 0 confine, < 0 leave
};

class Backend {
public:
    virtual ~Backend() = default;
    // Takes the display; false with `why` set when it cannot. A back end whose
    // open failed is closed before the next one is tried.
    virtual bool open(const DisplayRequest& request, std::string& why) = 0;
    // Gives the display back; safe after a failed or partial open.
    virtual void close() = 0;
    virtual int refresh_rate() const = 0;
    // Copies the changed rows to the display.
    virtual void present(const FrameView& frame) = 0;
    // True while the window has the focus and is not minimised.
    virtual bool active() const = 0;
    // Handles the window system's pending messages, reporting what they say
    // to input() as facts (keys, focus, a maximise asked, full screen left,
    // a close asked, the display gone, contents lost, given up).
    virtual void poll() = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_pointer(const PointerRequest& request) = 0;

    // Set by the screen before open. While the window system holds the
    // update thread inside poll in a loop of its own (a modal loop: the
    // window dragged, its menu open), the back end calls it about every 10 ms: it
    // takes the display lock and presents the visible page's changed rows,
    // so the page stays live. It returns false once the screen is closing;
    // the back end then ends the window system's loop. Never call it from
    // present or outside poll.
    using ModalCycle = std::function<bool()>;
    void set_modal_cycle(ModalCycle cycle) { modal_cycle_ = std::move(cycle); }
    // Set by the screen before open: the screen's input, which outlives the
    // back end. The back end tells it facts (window_opened at each open, then
    // what poll sees) and may read its focus; only the screen samples it and
    // reads its report.
    void set_input(BackendInput& input) { input_ = &input; }

protected:
    const ModalCycle& modal_cycle() const { return modal_cycle_; }
    BackendInput& input() const { return *input_; }

private:
    ModalCycle modal_cycle_;
    BackendInput* input_ = nullptr;
};

struct DesktopInfo {
    std::int32_t width = 0, height = 0, depth = 0, refresh = 0;
};

// When screen_open's search tries a back end. A back end named through
// screen_request_backend is tried whatever its row says.
enum class BackendOffer {
    EverySearch,   // every search (not "Always": Xlib defines that)
    OpenGlAsked,   // only when screen_open's flags have screen_opengl
    ByNameOnly,    // never by the search: only when named
};

struct BackendEntry {
    const char* name;  // what screen_driver_name reports; unique within one build's table
    std::unique_ptr<Backend> (*make)();
    BackendOffer offer;
    // The desktop's size, for screen_driver_name without a screen; may be null.
    bool (*desktop)(DesktopInfo& info);
};

// In order of preference: on Windows "DirectX", "GDI", "OpenGL" (WGL, only
// when asked for); in the browser "Canvas"; elsewhere "SDL", "X11", "OpenGL"
// (SDL's renderer on OpenGL, only when asked for); then "Headless" (only by
// name).
std::span<const BackendEntry> backend_table();

// For tests: screen_open, and a mode switch that falls back to another back
// end, walk `table` (which must outlive its use) instead of this build's own;
// an empty span brings this build's back. Program thread, with no screen open.
void backend_table_replace(std::span<const BackendEntry> table);

// How long screen_close waits for the update thread: a cycle's worth, and
// longer while the thread is in the window system (a switch of mode, the
// close of the window), saying so on standard error after `cycle`. After
// `window_system`, it says so again and leaves the thread to the end of the
// process; screen_open refuses at once (IllegalCall, with the reason in
// screen_open_failure) until that thread has ended. For tests: program
// thread, with no screen open.
struct CloseWaits {
    std::chrono::milliseconds cycle{1000};
    std::chrono::milliseconds window_system{10000};
};
void close_waits_replace(CloseWaits waits);

// Where update_cycles_inline(): runs one update cycle at once on the
// calling (program's) thread and returns true; false without an open
// screen, inside a cycle, under the display lock, or with an update thread.
bool run_update_cycle_now();

// The display has gone for good while the screen is open: the connection to
// the window system broke, or a switch of mode found no back end that opens.
// Reports "<program>: the display went away (<why>)" through report_failure
// and ends the process with status 1 at once, without running the exit list:
// the program's thread is drawing meanwhile, and a teardown under it would
// crash it. Any thread; a second caller waits for the first to end the process.
[[noreturn]] void display_lost(std::string_view why);

}  // namespace gfx::detail
