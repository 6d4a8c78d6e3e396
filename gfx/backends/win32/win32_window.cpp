#include "gfx/backends/win32/win32_window.hpp"

#include <algorithm>
#include <cstring>

#include "gfx/backends/shared/scan_codes.hpp"
#include "gfx/platform/windows/wide_text.hpp"
#include "runtime/start.hpp"

namespace gfx::detail {
namespace {

constexpr UINT_PTR modal_timer = 1;
// WM_DPICHANGED (Windows 8.1 on), which the SDK names only for newer targets.
constexpr UINT dpi_changed = 0x02E0;
// WM_GETDPISCALEDSIZE (Windows 10 1703 on): asked before WM_DPICHANGED.
constexpr UINT get_dpi_scaled_size = 0x02E4;
constexpr UINT modal_interval_ms = 10;

// Looked up at run time: these exist only on newer Windows, and a program
// that imported them directly would not start on older ones.
using SetContextFn = BOOL(WINAPI*)(HANDLE);
using SetAwareFn = BOOL(WINAPI*)();
using MonitorDpiFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// The window class is registered under the program's own name, so each
// program on the layer has a class of its own.
std::wstring window_class() {
    const std::string_view name = runtime::runtime_program_name();
    return wide_from_latin1(name.empty() ? "gfx screen" : name);
}

bool register_class(std::string& why) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    // CS_OWNDC: the window keeps one device context for its life.
    cls.style = CS_OWNDC;
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // The program's own icon (resource 1) where it has one, at the sizes of
    // the title bar and of Alt+Tab; else Windows' application icon.
    const HINSTANCE program = GetModuleHandleW(nullptr);
    const auto icon = [program](int metric_x, int metric_y) {
        return static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(metric_x),
                                             GetSystemMetrics(metric_y), LR_DEFAULTCOLOR));
    };
    cls.hIcon = icon(SM_CXICON, SM_CYICON);
    cls.hIconSm = icon(SM_CXSMICON, SM_CYSMICON);
    if (cls.hIcon == nullptr) cls.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const std::wstring name = window_class();
    cls.lpszClassName = name.c_str();
    if (RegisterClassExW(&cls) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        why = "cannot register the window class (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    return true;
}

// The primary monitor's rectangle and work area (without the taskbar). The
// primary monitor is the one at the desktop's origin.
MONITORINFO primary_monitor() {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info;
}

// The DPI of the primary monitor: its own where Windows keeps one per
// monitor (8.1 on), else the system's. 96 is 100 %.
UINT primary_monitor_dpi() {
    if (const HMODULE shcore = LoadLibraryW(L"shcore.dll"); shcore != nullptr) {
        auto monitor_dpi = reinterpret_cast<MonitorDpiFn>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT x = 0, y = 0;
        const bool known = monitor_dpi != nullptr &&
                           SUCCEEDED(monitor_dpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), 0, &x, &y));
        FreeLibrary(shcore);
        if (known && x > 0) return x;
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

std::int32_t win32_whole_scale(UINT dpi, const RECT& work, std::int32_t page_w, std::int32_t page_h) {
    return window_scale(static_cast<std::int32_t>(dpi / 96), page_w, page_h, work.right - work.left,
                        work.bottom - work.top);
}

SIZE win32_dpi_scaled_size(UINT dpi, DWORD style, std::int32_t page_w, std::int32_t page_h, const RECT& work) {
    const std::int32_t scale = win32_whole_scale(dpi, work, page_w, page_h);
    RECT frame{0, 0, page_w * scale, page_h * scale};
    // The frame's borders and title bar as Windows draws them at that DPI,
    // where it can say; else at the system's.
    static const auto adjust_for_dpi = reinterpret_cast<AdjustForDpiFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (adjust_for_dpi == nullptr || !adjust_for_dpi(&frame, style, FALSE, 0, dpi)) {
        AdjustWindowRectEx(&frame, style, FALSE, 0);
    }
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

void win32_make_dpi_aware() {
    static const bool done = [] {
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (user32 == nullptr) return true;
        auto set_context = reinterpret_cast<SetContextFn>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
        if (set_context != nullptr && set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return true;
        // Before Windows 10 1703: system-wide awareness, still no stretching
        // on the primary monitor.
        auto set_aware = reinterpret_cast<SetAwareFn>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")));
        if (set_aware != nullptr) set_aware();
        return true;
    }();
    (void)done;
}

bool win32_desktop_info(DesktopInfo& info) {
    win32_make_dpi_aware();
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode)) return false;
    info.width = static_cast<std::int32_t>(mode.dmPelsWidth);
    info.height = static_cast<std::int32_t>(mode.dmPelsHeight);
    info.depth = static_cast<std::int32_t>(mode.dmBitsPerPel);
    // 0 and 1 stand for "the hardware's default".
    info.refresh = mode.dmDisplayFrequency > 1 ? static_cast<std::int32_t>(mode.dmDisplayFrequency) : 0;
    return true;
}

bool Win32Window::create(const DisplayRequest& request, BackendInput& input, std::string& why) {
    win32_make_dpi_aware();
    if (!register_class(why)) return false;
    page_w_ = request.width;
    page_h_ = request.height;
    full_screen_ = request.full_screen;
    maximisable_ = request.maximisable;
    minimized_ = false;
    scale_ = 1;
    input_ = &input;
    input_->window_opened(full_screen_, false);
    DesktopInfo desktop;
    refresh_ = win32_desktop_info(desktop) ? desktop.refresh : 0;

    DWORD style = 0;
    RECT frame{};
    if (full_screen_) {
        style = WS_POPUP;
        frame = primary_monitor().rcMonitor;
    } else {
        style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | (maximisable_ ? WS_MAXIMIZEBOX : 0);
        // The desktop's whole scale factor (2 at 200 %, 1 at 150 %), as far
        // as the work area holds the page that many times over: the program
        // declares itself DPI aware, so Windows leaves the scaling to it.
        const RECT work = primary_monitor().rcWork;
        scale_ = win32_whole_scale(primary_monitor_dpi(), work, page_w_, page_h_);
        frame = RECT{0, 0, page_w_ * scale_, page_h_ * scale_};
        AdjustWindowRectEx(&frame, style, FALSE, 0);
        const LONG w = frame.right - frame.left, h = frame.bottom - frame.top;
        const LONG x = work.left + (work.right - work.left - w) / 2;
        const LONG y = work.top + (work.bottom - work.top - h) / 2;
        frame = RECT{x, y, x + w, y + h};
    }
    window_ = CreateWindowExW(0, window_class().c_str(), wide_from_latin1(request.title).c_str(), style, frame.left, frame.top,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) {
        why = "cannot create the window (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    dc_ = GetDC(window_);
    if (dc_ == nullptr) {
        why = "cannot get the window's device context";
        return false;
    }
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Window::procedure));

    if (!full_screen_) {
        // The frame's size was reckoned for the system's DPI; on a monitor of
        // another DPI the client area comes out different: correct by the difference.
        RECT client{};
        GetClientRect(window_, &client);
        const LONG dw = page_w_ * scale_ - (client.right - client.left);
        const LONG dh = page_h_ * scale_ - (client.bottom - client.top);
        if (dw != 0 || dh != 0) {
            SetWindowPos(window_, nullptr, frame.left - dw / 2, frame.top - dh / 2, frame.right - frame.left + dw,
                         frame.bottom - frame.top + dh, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    style_ = style;
    read_client_area();
    if (client_w_ <= 0 || client_h_ <= 0) {
        why = "the window has no client area";
        return false;
    }

    settle_cycles_ = 50;
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    SetFocus(window_);
    UpdateWindow(window_);
    set_focus(GetForegroundWindow() == window_);
    minimized_ = IsIconic(window_) != FALSE;
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
    apply_pointer();
    return true;
}

void Win32Window::destroy() {
    if (window_ == nullptr) return;
    if (pointer_.confined) ClipCursor(nullptr);
    if (modal_loops_ > 0) KillTimer(window_, modal_timer);
    modal_loops_ = 0;
    SetThreadExecutionState(ES_CONTINUOUS);
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
    dc_ = nullptr;
    // Detached first, so the messages of its end do not reach this object.
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
    DestroyWindow(window_);
    window_ = nullptr;
}

bool Win32Window::pump(const Backend::ModalCycle& modal) {
    show_again_ = false;
    modal_ = &modal;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    modal_ = nullptr;
    return show_again_;
}

void Win32Window::set_title(const std::string& title) {
    if (window_ != nullptr) SetWindowTextW(window_, wide_from_latin1(title).c_str());
}

void Win32Window::set_pointer(const PointerRequest& request) {
    pointer_.apply(request);
    if (window_ == nullptr) return;
    if (request.move) {
        const auto point = PointerState::window_point(request, page_w_, page_h_, place_);
        POINT at{point.x, point.y};
        ClientToScreen(window_, &at);
        SetCursorPos(at.x, at.y);
    }
    apply_pointer();
}

// The pointer's state belongs to the back end and outlives a window, so a
// mode switch keeps it; Windows drops a confinement when another window
// takes the focus, so it is set again on every activation.
void Win32Window::apply_pointer() {
    POINT at{};
    RECT client{};
    GetCursorPos(&at);
    ScreenToClient(window_, &at);
    GetClientRect(window_, &client);
    if (PtInRect(&client, at)) SetCursor(pointer_.hidden ? nullptr : LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    if (pointer_.confined && input_->focused()) {
        POINT corner{place_.x, place_.y};
        ClientToScreen(window_, &corner);
        const RECT area{corner.x, corner.y, corner.x + place_.width, corner.y + place_.height};
        ClipCursor(&area);
    } else if (!pointer_.confined) {
        ClipCursor(nullptr);
    }
}

LRESULT CALLBACK Win32Window::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ != window) return DefWindowProcW(window, message, wparam, lparam);
    return self->on_message(message, wparam, lparam);
}

void Win32Window::key(LPARAM lparam, bool down) {
    // The key's number: its scan code with the extended bit, bits 16-24.
    const int number = static_cast<int>((lparam >> 16) & 0x1FF);
    const std::uint8_t scan = scan_code_from_windows(static_cast<std::uint32_t>(lparam));
    if (!down) {
        input_->key_up(number, scan);
        return;
    }
    // Bit 29: Alt is held; bit 30: the key was already down (a repeat).
    input_->key_down(number, scan, (lparam & (1 << 30)) != 0 ? BackendInput::Repeat::Yes : BackendInput::Repeat::No,
                    (lparam & (1 << 29)) != 0);
}

void Win32Window::set_focus(bool focused) {
    if (focused == input_->focused()) return;
    input_->focus(focused);
    if (!focused) return;
    // An Enter let go of while no window of ours had the focus (during a
    // switch of mode) sent its release elsewhere.
    if ((GetAsyncKeyState(VK_RETURN) & 0x8000) == 0) input_->key_seen_up(scan_enter);
    apply_pointer();
}

void Win32Window::read_client_area() {
    RECT client{};
    GetClientRect(window_, &client);
    client_w_ = client.right - client.left;
    client_h_ = client.bottom - client.top;
    place_ = client_w_ > 0 && client_h_ > 0
                 ? place_page(page_w_, page_h_, client_w_, client_h_, Scaling::WholeFromTwice)
                 : Placement{};
}

// The window went to a monitor of another scale. Windows suggests the
// rectangle from the size this window answered to WM_GETDPISCALEDSIZE (the
// page times the new whole factor, in the new DPI's frame); taking it as it
// is keeps the window under the pointer while it is dragged, where a size of
// its own makes Windows find the old monitor again and flip back. Only a
// frame drawn unlike its DPI's (Wine's, or a new monitor too small for that
// factor) leaves the client area to be corrected, at the suggested top-left.
void Win32Window::rescale(UINT dpi, const RECT& suggested) {
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST), &monitor);
    const std::int32_t scale = win32_whole_scale(dpi, monitor.rcWork, page_w_, page_h_);
    RECT client{};
    GetClientRect(window_, &client);
    const LONG dw = page_w_ * scale - client.right, dh = page_h_ * scale - client.bottom;
    if (dw != 0 || dh != 0) {
        SetWindowPos(window_, nullptr, 0, 0, suggested.right - suggested.left + dw,
                     suggested.bottom - suggested.top + dh, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
    scale_ = scale;
    read_client_area();
    resized_ = true;
    show_again_ = true;
}

// The size the window wants at `dpi`, judged against the work area of the
// monitor it is on now.
SIZE Win32Window::dpi_scaled_size(UINT dpi) const {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    return win32_dpi_scaled_size(dpi, style_, page_w_, page_h_, monitor.rcWork);
}

LRESULT Win32Window::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP: {
            key(lparam, message == WM_KEYDOWN || message == WM_SYSKEYDOWN);
            // The system keys stay here: passed on, Alt alone would open the
            // window menu, whose modal loop would stall the update thread.
            return 0;
        }
        case WM_SYSCHAR:
            return 0;  // no beep for Alt+letter
        case WM_ACTIVATE:
            minimized_ = HIWORD(wparam) != 0;
            set_focus(LOWORD(wparam) != WA_INACTIVE);
            return 0;
        case get_dpi_scaled_size:
            if (full_screen_) break;
            *reinterpret_cast<SIZE*>(lparam) = dpi_scaled_size(LOWORD(wparam));
            return TRUE;
        case dpi_changed:
            if (!full_screen_) rescale(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
            return 0;
        case WM_SIZE:
            if (wparam == SIZE_MINIMIZED) {
                minimized_ = true;
            } else if (minimized_) {
                minimized_ = false;
                show_again_ = true;
            }
            return 0;
        case WM_SYSCOMMAND:
            switch (wparam & 0xFFF0) {
                case SC_MAXIMIZE:
                    input_->maximise_requested();
                    return 0;
                case SC_SCREENSAVE:
                case SC_MONITORPOWER:
                    return 0;
                case SC_CLOSE:
                    input_->close_requested();
                    return 0;
                default:
                    break;
            }
            break;
        case WM_CLOSE:
            // Reported; the window stays until the program closes the screen.
            input_->close_requested();
            return 0;
        // Dragging the window and its menu run loops of Windows' own inside
        // the dispatch of one message; a timer brings the thread back here
        // to keep showing the page.
        case WM_ENTERSIZEMOVE:
        case WM_ENTERMENULOOP:
            if (modal_loops_++ == 0) SetTimer(window_, modal_timer, modal_interval_ms, nullptr);
            break;
        case WM_EXITSIZEMOVE:
        case WM_EXITMENULOOP:
            if (modal_loops_ > 0 && --modal_loops_ == 0) KillTimer(window_, modal_timer);
            break;
        case WM_TIMER:
            if (wparam != modal_timer) break;
            if (modal_ != nullptr && *modal_ && !(*modal_)()) {
                // The screen is closing: end the loop rather than keep it waiting.
                EndMenu();
                ReleaseCapture();
                SendMessageW(window_, WM_CANCELMODE, 0, 0);
            }
            return 0;
        case WM_SETCURSOR:
            if (LOWORD(lparam) == HTCLIENT && pointer_.hidden) {
                SetCursor(nullptr);
                return TRUE;
            }
            break;
        case WM_ERASEBKGND:
            return 1;  // the back end paints every pixel
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window_, &paint);
            EndPaint(window_, &paint);
            show_again_ = true;
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace gfx::detail
