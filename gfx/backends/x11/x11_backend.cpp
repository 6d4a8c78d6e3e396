#include "gfx/backends/x11/x11_backend.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "gfx/backends/backend_input.hpp"
#include "gfx/backends/shared/placement.hpp"
#include "gfx/backends/shared/pointer_state.hpp"
#include "gfx/backends/shared/scan_codes.hpp"
#include "gfx/backends/shared/title.hpp"
#include "gfx/backends/shared/window_manager_switch.hpp"
#include "gfx/backends/shared/x11_wm.hpp"
#include "gfx/backends/x11/x11_image.hpp"
#include "runtime/start.hpp"

namespace gfx::detail {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long open waits for the window to be mapped.
constexpr auto map_wait = 2s;
// The screen saver's timer is reset this often while the screen is open.
constexpr auto saver_reset_interval = 1s;

std::string display_name() {
    const char* name = XDisplayName(nullptr);
    return name != nullptr ? name : "";
}

class X11Backend final : public Backend {
public:
    bool open(const DisplayRequest& request, std::string& why) override {
        page_w_ = request.width;
        page_h_ = request.height;
        full_screen_ = request.full_screen;
        maximisable_ = request.maximisable;
        if (display_name().empty()) {
            why = "no display (DISPLAY is not set)";
            return false;
        }
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            why = "cannot open display \"" + display_name() + "\"";
            return false;
        }
        // A failed shared-memory attach or a refused focus request is
        // recorded, not fatal.
        x11_trap_errors(display_);
        watch_.watch(display_);

        const int screen = DefaultScreen(display_);
        visual_ = DefaultVisual(display_, screen);
        depth_ = DefaultDepth(display_, screen);
        if (visual_->c_class != TrueColor || depth_ < 15) {
            why = "the screen's default visual is not true colour of 15 bits or more";
            return false;
        }
        // Full screen covers the main monitor, and a window is centred on
        // it: on a desktop of several monitors, never across their seam.
        monitor_ = x11_main_monitor(display_);
        // A window takes the desktop's scale, as every other window on a
        // scaled desktop does; full screen does not ask for it.
        const std::int32_t desktop_factor = full_screen_ ? 1 : x11_scale_factor(display_);
        const auto where = place_window({monitor_.x, monitor_.y, monitor_.width, monitor_.height}, page_w_, page_h_,
                                        full_screen_, desktop_factor);
        if (!where) {
            why = "the monitor (" + std::to_string(monitor_.width) + "x" + std::to_string(monitor_.height) +
                  ") is smaller than the page";
            return false;
        }
        place_ = where->page;
        win_w_ = where->window.width;
        win_h_ = where->window.height;

        intern_atoms();
        // Errors from the questions above (monitors, scale) are not the
        // window's; they are recorded and harmless.
        XSync(display_, False);
        (void)x11_take_error();
        if (!create_window(where->window.x, where->window.y, request.title)) {
            why = "cannot create the window";
            return false;
        }
        // The server answers a window it refuses (too large, out of memory)
        // with an error that arrives later: wait for it here, or the window
        // would count as opened.
        XSync(display_, False);
        if (const int error = x11_take_error(); error != 0) {
            why = "the X server refused the window (error " + std::to_string(error) + ")";
            return false;
        }
        if (!image_.create(display_, visual_, depth_, window_, page_w_, page_h_, place_)) {
            why = "cannot allocate the window's image";
            return false;
        }
        XkbSetDetectableAutoRepeat(display_, True, nullptr);
        XMapRaised(display_, window_);
        wait_for_map();
        if (mapped_) {
            // Without a window manager nothing else gives the new window the
            // keyboard; with one, a refused request is only recorded.
            XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
            if (full_screen_) {
                request_full_screen_state();
                x11_full_screen_monitor(display_, window_, monitor_);
            }
        }
        input().window_opened(full_screen_, false);
        XResetScreenSaver(display_);
        last_saver_reset_ = Clock::now();
        apply_pointer_state();
        XSync(display_, False);
        return true;
    }

    void close() override {
        if (display_ == nullptr) return;
        if (grabbed_) XUngrabPointer(display_, CurrentTime);
        grabbed_ = false;
        image_.destroy();
        if (blank_cursor_ != None) XFreeCursor(display_, blank_cursor_);
        if (window_ != None) {
            x11_withdraw_window(display_, window_);
            XDestroyWindow(display_, window_);
        }
        blank_cursor_ = None;
        window_ = area_ = None;
        watch_.unwatch();
        XCloseDisplay(display_);
        display_ = nullptr;
        x11_untrap_errors();
        mapped_ = false;
        switch_request_.reset();
    }

    int refresh_rate() const override { return 0; }

    void present(const FrameView& frame) override { image_.present(frame); }

    bool active() const override { return input().focused() && mapped_; }

    void poll() override {
        const auto now = Clock::now();
        if (now - last_saver_reset_ >= saver_reset_interval) {
            XResetScreenSaver(display_);
            last_saver_reset_ = now;
        }
        bool show_again = false;
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            handle_event(e, show_again);
        }
        if (!input().focused() && grabbed_) {
            XUngrabPointer(display_, CurrentTime);
            grabbed_ = false;
        }
        if (pointer_.confined && !grabbed_) grab_pointer();
        if (show_again) image_.show_again();
        XFlush(display_);
    }

    void set_title(const std::string& title) override {
        store_title(title);
        XFlush(display_);
    }

    void set_pointer(const PointerRequest& request) override {
        pointer_.apply(request);
        apply_pointer_state();
        if (request.move) {
            const auto at = PointerState::window_point(request, page_w_, page_h_, place_);
            XWarpPointer(display_, None, window_, 0, 0, 0, 0, at.x, at.y);
        }
        XFlush(display_);
    }

private:
    void intern_atoms() {
        wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        wm_delete_window_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        net_wm_ping_ = XInternAtom(display_, "_NET_WM_PING", False);
        net_wm_name_ = XInternAtom(display_, "_NET_WM_NAME", False);
        utf8_string_ = XInternAtom(display_, "UTF8_STRING", False);
        net_wm_state_ = XInternAtom(display_, "_NET_WM_STATE", False);
        state_full_screen_ = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
    }

    bool create_window(int x, int y, const std::string& title) {
        const int screen = DefaultScreen(display_);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(display_, screen);
        attributes.border_pixel = 0;
        attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | FocusChangeMask | KeymapStateMask |
                                StructureNotifyMask | PropertyChangeMask;
        window_ = XCreateWindow(display_, RootWindow(display_, screen), x, y, static_cast<unsigned>(win_w_),
                                static_cast<unsigned>(win_h_), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
        if (window_ == None) return false;
        // The page's area, for confining the pointer to what shows the page.
        area_ = XCreateWindow(display_, window_, place_.x, place_.y, static_cast<unsigned>(place_.width),
                              static_cast<unsigned>(place_.height), 0, 0, InputOnly, CopyFromParent, 0, nullptr);
        XMapWindow(display_, area_);

        XWMHints* wm = XAllocWMHints();
        wm->flags = InputHint | StateHint;
        wm->input = True;
        wm->initial_state = NormalState;
        // The class is the program's: its name, and the name capitalised.
        const std::string_view program = runtime::runtime_program_name();
        std::string res_name(program.empty() ? "gfx" : program);
        std::string res_class = res_name;
        res_class[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(res_class[0])));
        XClassHint* cls = XAllocClassHint();
        cls->res_name = res_name.data();
        cls->res_class = res_class.data();
        XSetWMProperties(display_, window_, nullptr, nullptr, nullptr, 0, nullptr, wm, cls);
        XFree(wm);
        XFree(cls);
        // The close button's request, and the window manager's pings: a
        // desktop that gets no answer offers to end the program. The
        // process's id (beside WM_CLIENT_MACHINE, which XSetWMProperties
        // sets) is what it would end, and how tools find the window.
        Atom protocols[] = {wm_delete_window_, net_wm_ping_};
        XSetWMProtocols(display_, window_, protocols, 2);
        long pid = static_cast<long>(getpid());
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
        // Window managers that sort windows by type leave an untyped one's
        // state requests unanswered.
        Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_NORMAL", False);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
        store_title(title);

        // Given before the window is mapped, every time a window is made: a
        // window manager reads them then.
        x11_hint_window(display_, window_, {x, y, win_w_, win_h_, full_screen_, maximisable_});

        char zero = 0;
        const Pixmap empty = XCreateBitmapFromData(display_, window_, &zero, 1, 1);
        XColor black{};
        blank_cursor_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
        XFreePixmap(display_, empty);
        return true;
    }

    void wait_for_map() {
        const auto deadline = Clock::now() + map_wait;
        XEvent e;
        while (!mapped_ && Clock::now() < deadline) {
            if (XCheckTypedWindowEvent(display_, window_, MapNotify, &e)) {
                mapped_ = true;
                switch_request_.mapped(Clock::now());
                break;
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, 5);
        }
    }

    void request_full_screen_state() {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window_;
        e.xclient.message_type = net_wm_state_;
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1;  // add
        e.xclient.data.l[1] = static_cast<long>(state_full_screen_);
        e.xclient.data.l[3] = 1;  // from an application
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &e);
    }

    void store_title(const std::string& title) {
        // WM_NAME's STRING type is Latin-1, the title's own encoding.
        XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        const std::string utf8 = title_utf8(title);
        XChangeProperty(display_, window_, net_wm_name_, utf8_string_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    }

    void handle_event(XEvent& e, bool& show_again) {
        switch (e.type) {
            case KeyPress: {
                const unsigned keycode = e.xkey.keycode & 0xFF;
                input().key_down(static_cast<int>(keycode), key_scan(keycode), BackendInput::Repeat::Unknown,
                                (e.xkey.state & Mod1Mask) != 0);
                break;
            }
            case KeyRelease: {
                const unsigned keycode = e.xkey.keycode & 0xFF;
                // Where the server cannot report repeats as presses alone, a
                // repeat is a release and a press with the same time stamp.
                if (XPending(display_) > 0) {
                    XEvent next;
                    XPeekEvent(display_, &next);
                    if (next.type == KeyPress && next.xkey.keycode == e.xkey.keycode && next.xkey.time == e.xkey.time) {
                        break;
                    }
                }
                input().key_up(static_cast<int>(keycode), key_scan(keycode));
                break;
            }
            case FocusIn:
            case FocusOut:
                // Grabs (a window manager's key chords) and moves between our
                // own windows do not change who gets the keys.
                if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab) break;
                if (e.xfocus.detail == NotifyInferior) break;
                input().focus(e.type == FocusIn);
                break;
            case KeymapNotify: {
                // Sent right after the focus arrives: the keys already held.
                if (!input().focused()) break;
                BackendInput::HeldKey held[256];
                std::size_t count = 0;
                for (unsigned keycode = 8; keycode < 256; ++keycode) {
                    const auto bits = static_cast<unsigned char>(e.xkeymap.key_vector[keycode / 8]);
                    if (((bits >> (keycode % 8)) & 1) != 0) held[count++] = {static_cast<int>(keycode), key_scan(keycode)};
                }
                input().keys_held({held, count});
                break;
            }
            case Expose:
                if (e.xexpose.count == 0) show_again = true;
                break;
            case ConfigureNotify:
                if (e.xconfigure.window == window_ &&
                    (e.xconfigure.width != win_w_ || e.xconfigure.height != win_h_)) {
                    win_w_ = e.xconfigure.width;
                    win_h_ = e.xconfigure.height;
                    place_.x = std::max(0, (win_w_ - place_.width) / 2);
                    place_.y = std::max(0, (win_h_ - place_.height) / 2);
                    XMoveWindow(display_, area_, place_.x, place_.y);
                    image_.move_to(place_.x, place_.y);
                    XClearWindow(display_, window_);
                    show_again = true;
                }
                break;
            case MapNotify:
                if (e.xmap.window == window_) {
                    mapped_ = true;
                    switch_request_.mapped(Clock::now());
                }
                break;
            case UnmapNotify:
                if (e.xunmap.window == window_) mapped_ = false;
                break;
            case PropertyNotify:
                if (e.xproperty.atom == net_wm_state_) read_wm_state();
                break;
            case ClientMessage:
                if (e.xclient.message_type != wm_protocols_ || e.xclient.format != 32) break;
                // WM_DELETE_WINDOW, the close button: the window stays.
                if (static_cast<Atom>(e.xclient.data.l[0]) == wm_delete_window_) input().close_requested();
                if (static_cast<Atom>(e.xclient.data.l[0]) == net_wm_ping_) answer_ping(e);
                break;
            default:
                image_.handle_event(e);
                break;
        }
    }

    // The answer to a ping is the same message, sent to the root window.
    void answer_ping(XEvent ping) {
        const Window root = RootWindow(display_, DefaultScreen(display_));
        ping.xclient.window = root;
        XSendEvent(display_, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &ping);
    }

    static std::uint8_t key_scan(unsigned keycode) { return scan_code_from_linux(static_cast<int>(keycode) - 8); }

    // A window that the window manager maximises or makes full screen asks
    // for the switch to full screen; one that it hides is inactive.
    void read_wm_state() {
        const WindowManagerState state = x11_window_state(display_, window_);
        if (switch_request_.read(state, full_screen_, Clock::now())) input().maximise_requested();
        if (state.hidden) mapped_ = false;
    }

    // Pointer state is the back end's, so it survives the new window of a
    // mode switch.
    void apply_pointer_state() {
        XDefineCursor(display_, window_, pointer_.hidden ? blank_cursor_ : None);
        if (pointer_.confined) {
            grab_pointer();
        } else if (grabbed_) {
            XUngrabPointer(display_, CurrentTime);
            grabbed_ = false;
        }
    }

    // The grab is held only while the window has the keyboard, and retried
    // each cycle until the server grants it.
    void grab_pointer() {
        if (!input().focused() || !mapped_) return;
        grabbed_ = XGrabPointer(display_, window_, False, 0, GrabModeAsync, GrabModeAsync, area_, None, CurrentTime) ==
                   GrabSuccess;
    }

    Display* display_ = nullptr;
    X11ServerWatch watch_;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    Window window_ = None;
    Window area_ = None;
    Cursor blank_cursor_ = None;
    X11Image image_;

    Atom wm_protocols_ = None, wm_delete_window_ = None, net_wm_ping_ = None;
    Atom net_wm_name_ = None, utf8_string_ = None;
    Atom net_wm_state_ = None, state_full_screen_ = None;

    std::int32_t page_w_ = 0, page_h_ = 0;
    bool full_screen_ = false;
    bool maximisable_ = true;
    Placement place_;
    X11Monitor monitor_;
    int win_w_ = 0, win_h_ = 0;
    bool mapped_ = false;
    WindowManagerSwitch switch_request_;
    PointerState pointer_;
    bool grabbed_ = false;
    Clock::time_point last_saver_reset_{};
};

}  // namespace

std::unique_ptr<Backend> make_x11_backend() { return std::make_unique<X11Backend>(); }

bool x11_desktop_info(DesktopInfo& info) {
    if (display_name().empty()) return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const int screen = DefaultScreen(display);
    info.width = DisplayWidth(display, screen);
    info.height = DisplayHeight(display, screen);
    info.depth = DefaultDepth(display, screen);
    info.refresh = 0;
    XCloseDisplay(display);
    return true;
}

}  // namespace gfx::detail
