// Internal: the window that the Windows back ends ("DirectX", "GDI" and
// "OpenGL") show the page in, and everything about it that is not drawing: its creation,
// messages, keys, focus, pointer, title and the screen saver.
//
// In a window the client area is exactly the page's size, centred on the
// primary monitor's work area, with a title bar, a system menu, a minimise
// button and (unless switching is forbidden) a maximise button, which asks
// for full screen instead of maximising; it cannot be resized. Full screen
// is a borderless window covering the primary monitor. The close button and
// Alt+F4 are reported as close requests; the window stays. Keys are the scan
// codes Windows reports in bits 16-23 of a key message; an extended key (bit
// 24) counts under its one-byte twin. The rules for keys, focus and Alt+Enter
// are BackendInput's. While the window exists the screen saver and
// monitor power-off are held off. While Windows holds the thread in a loop of
// its own (the window dragged, its menu open), the back end's modal cycle runs
// every 10 ms; when it asks to stop, the loop is ended.
//
// Threads: the window is created, pumped and destroyed on the screen's update
// thread only; every member is called there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "gfx/backends/backend_input.hpp"
#include "gfx/backends/shared/placement.hpp"
#include "gfx/backends/shared/pointer_state.hpp"
#include "gfx/backends/backend.hpp"

namespace gfx::detail {

// Makes the process per-monitor DPI aware (where Windows knows of it), so the
// system never stretches the window's pixels itself. Idempotent.
void win32_make_dpi_aware();

// The desktop's whole scale factor at `dpi` (2 at 200 %, 1 at 150 %; 96 is
// 100 %), as far as `work` holds the page that many times over; at least 1.
std::int32_t win32_whole_scale(UINT dpi, const RECT& work, std::int32_t page_w, std::int32_t page_h);

// The outer size of a window of `style` whose client area is the page times
// win32_whole_scale at `dpi`, with the frame as drawn at `dpi`: what a window
// answers to WM_GETDPISCALEDSIZE, so that the rectangle Windows suggests with
// WM_DPICHANGED is the one it keeps.
SIZE win32_dpi_scaled_size(UINT dpi, DWORD style, std::int32_t page_w, std::int32_t page_h, const RECT& work);

// The primary monitor's mode: size, bits per pixel and refresh rate.
bool win32_desktop_info(DesktopInfo& info);

class Win32Window {
public:
    Win32Window() = default;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;
    ~Win32Window() { destroy(); }

    // Creates and shows the window and asks for the focus; false with `why`.
    // The window's keys, focus and requests go to `input` (the screen's, via
    // the presenter), which must outlive the window.
    bool create(const DisplayRequest& request, BackendInput& input, std::string& why);
    // Destroys the window and frees the pointer; safe when none exists.
    void destroy();

    HWND hwnd() const { return window_; }
    // The window's own device context (its class keeps one for the window's
    // life); released by destroy.
    HDC device_context() const { return dc_; }
    // The client area's size: the page's in a window, the monitor's in full screen.
    std::int32_t client_width() const { return client_w_; }
    std::int32_t client_height() const { return client_h_; }
    // Where the page lies in the client area.
    const Placement& placement() const { return place_; }
    // True once after the client area changed size (a window moved to a
    // monitor of another scale): a presenter that sized itself to the client
    // area sizes itself again.
    bool take_resized() {
        const bool resized = resized_;
        resized_ = false;
        return resized;
    }

    bool active() const { return window_ != nullptr && input_->focused() && !minimized_; }
    // The desktop's refresh rate when the window was made (0: not known).
    int desktop_refresh() const { return refresh_; }
    // Counts one cycle of the window's first half second (call once a
    // cycle); true while that lasts (50 cycles). A new window's first frames
    // can be lost while the window system is still putting it on screen, so
    // a display that keeps no copy of its own is drawn again at every cycle
    // meanwhile.
    bool settle_cycle() {
        if (settle_cycles_ == 0) return false;
        --settle_cycles_;
        return true;
    }
    // Handles the pending messages, running `modal` (may be empty) while a
    // move or menu loop keeps the thread. True when the presenter must show
    // its last picture again in full (the client area was uncovered, or the
    // window came back from the taskbar).
    bool pump(const Backend::ModalCycle& modal);
    void set_title(const std::string& title);
    void set_pointer(const PointerRequest& request);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
    void key(LPARAM lparam, bool down);
    void set_focus(bool focused);
    void apply_pointer();
    void rescale(UINT dpi, const RECT& suggested);
    SIZE dpi_scaled_size(UINT dpi) const;
    void read_client_area();

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    int settle_cycles_ = 0;
    std::int32_t page_w_ = 0, page_h_ = 0;
    std::int32_t client_w_ = 0, client_h_ = 0;
    std::int32_t scale_ = 1;  // a window's client area is the page this many times over
    Placement place_;
    bool full_screen_ = false;
    bool maximisable_ = true;
    bool minimized_ = false;
    int refresh_ = 0;
    bool show_again_ = false;
    bool resized_ = false;
    DWORD style_ = 0;
    const Backend::ModalCycle* modal_ = nullptr;  // during pump only
    int modal_loops_ = 0;                         // move or menu loops running
    BackendInput* input_ = nullptr;  // the screen's, from create: keys by scan code and extended bit (bits 16-24)
    PointerState pointer_;
};

// What the three presenters (DirectX, GDI, OpenGL) share: the window, and
// the members of Backend that are the window's alone.
class Win32Presenter : public Backend {
public:
    int refresh_rate() const override { return window_.desktop_refresh(); }
    bool active() const override { return window_.active(); }
    void set_title(const std::string& title) override { window_.set_title(title); }
    void set_pointer(const PointerRequest& request) override { window_.set_pointer(request); }

protected:
    Win32Window window_;
};

}  // namespace gfx::detail
