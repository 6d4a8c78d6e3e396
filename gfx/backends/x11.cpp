/*
 * Shows the page in an X11 window, by shared memory where the server allows it and over the
 * connection otherwise. open() connects, makes the window and an image of the already scaled page,
 * then waits for the map. present() writes changed rows into that image and sends them; poll()
 * dispatches the queued events, which update key, focus, map and placement state, and resends the
 * image when the window was uncovered. Because the image keeps the last picture, a repaint needs
 * no new frame. A shared image must not be written while a put is pending, so each writer or
 * sender first calls wait_for_put().
 */
#include "gfx/backends/x11.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/backends/page_scaler.hpp"
#include "gfx/backends/placement.hpp"
#include "gfx/backends/scan_codes.hpp"
#include "gfx/backends/title.hpp"
#include "gfx/backends/x11_wm.hpp"

namespace gfx::detail {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Xlib's error handler is one per process. Ours records errors of the open
// back end's connection (a failed shared-memory attach, a focus request the
// server refused) and hands every other connection's errors on.
std::atomic<Display*> g_own_display{nullptr};
std::atomic<XErrorHandler> g_previous_handler{nullptr};
// The last error on our connection, 0 for none. create_image clears it, sends the attach, syncs
// and then reads it, so the value covers just that stretch of requests.
std::atomic<int> g_error_code{0};

// Returning normally keeps the program alive after an error; Xlib's default handler would end the
// process. Xlib ignores the value returned.
int on_x_error(Display* display, XErrorEvent* event) {
    if (display == g_own_display.load()) {
        g_error_code = event->error_code;
        return 0;
    }
    const XErrorHandler previous = g_previous_handler.load();
    return previous != nullptr ? previous(display, event) : 0;
}

// How long open waits for the window to be mapped, and a put for the server.
constexpr auto map_wait = 2s;
constexpr auto put_wait = 200ms;
// The screen saver's timer is reset this often while the screen is open.
constexpr auto saver_reset_interval = 1s;

// The display XOpenDisplay(nullptr) would use, taken from DISPLAY; empty when that is unset. The
// null check is there because std::string cannot be built from a null pointer.
std::string display_name() {
    const char* name = XDisplayName(nullptr);
    return name != nullptr ? name : "";
}

// One connection, one window and one image between open() and close(). The pointer wishes hidden_
// and confined_ are left alone by both, so that the next window takes them over.
class X11Backend final : public Backend {
public:
    bool open(const DisplayRequest& request, std::string& why) override {
        page_w_ = request.width;
        page_h_ = request.height;
        full_screen_ = request.full_screen;
        switchable_ = request.switchable;
        if (display_name().empty()) {
            why = "no display (DISPLAY is not set)";
            return false;
        }
        // From here on a failing open leaves the connection and whatever was made so far in the
        // members; close() tests each of them and releases those that exist.
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            why = "cannot open display \"" + display_name() + "\"";
            return false;
        }
        // Set before the handler is installed, so that the handler knows the connection as ours
        // from its first call.
        g_own_display = display_;
        g_previous_handler = XSetErrorHandler(on_x_error);
        x11_watch_server(display_);

        const int screen = DefaultScreen(display_);
        visual_ = DefaultVisual(display_, screen);
        depth_ = DefaultDepth(display_, screen);
        // convert_pixel builds pixels from the visual's colour masks, which give the colour
        // directly only in a TrueColor visual; 15 bits is five for each channel.
        if (visual_->c_class != TrueColor || depth_ < 15) {
            why = "the screen's default visual is not true colour of 15 bits or more";
            return false;
        }
        const int screen_w = DisplayWidth(display_, screen);
        const int screen_h = DisplayHeight(display_, screen);
        int x = 0, y = 0;
        if (full_screen_) {
            // Factor 0 is the answer for a page that does not fit even once. Otherwise the window
            // takes the whole screen and place_ says where the scaled page lies in it.
            place_ = place_page(page_w_, page_h_, screen_w, screen_h, Scaling::Whole);
            if (place_.factor == 0) {
                why = "the screen (" + std::to_string(screen_w) + "x" + std::to_string(screen_h) +
                      ") is smaller than the page";
                return false;
            }
            win_w_ = screen_w;
            win_h_ = screen_h;
        } else {
            // In a window the page fills the client area at its own size, so image rows and page
            // rows are the same here. A 640x480 page on a 1920x1080 screen gets x = (1920 - 640) /
            // 2 = 640 and y = (1080 - 480) / 2 = 300.
            place_ = Placement{0, 0, page_w_, page_h_, 1};
            win_w_ = page_w_;
            win_h_ = page_h_;
            x = (screen_w - page_w_) / 2;
            y = (screen_h - page_h_) / 2;
        }

        intern_atoms();
        if (!create_window(x, y, request.title)) {
            why = "cannot create the window";
            return false;
        }
        if (!create_image()) {
            why = "cannot allocate the window's image";
            return false;
        }
        // Asks the server to report a held key as presses without releases between them. The
        // result is not checked, since the KeyRelease case recognises the release-and-press form
        // too.
        XkbSetDetectableAutoRepeat(display_, True, nullptr);
        XMapRaised(display_, window_);
        wait_for_map();
        // XSetInputFocus on a window that is not viewable is an error, so the request waits for
        // the map. If the wait ran out, open still succeeds and a later MapNotify sets mapped_ in
        // handle_event.
        if (mapped_) {
            // Without a window manager nothing else gives the new window the
            // keyboard; with one, a refused request is only recorded.
            XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
            if (full_screen_) request_full_screen_state();
        }
        std::memset(keys_down_, 0, sizeof keys_down_);
        std::memset(latched_, 0, sizeof latched_);
        XResetScreenSaver(display_);
        last_saver_reset_ = Clock::now();
        // No focus event has been handled yet, so focused_ is false and this sets just the cursor.
        // A confinement kept from an earlier window is grabbed by poll() once the focus has
        // arrived.
        apply_pointer_state();
        XSync(display_, False);
        return true;
    }

    // Does nothing without a connection, so it may be called twice. Everything made on the
    // connection goes before XCloseDisplay, and the error handler stays ours until after it, so
    // errors raised while closing are still recorded.
    void close() override {
        if (display_ == nullptr) return;
        if (grabbed_) XUngrabPointer(display_, CurrentTime);
        grabbed_ = false;
        if (image_ != nullptr) {
            // The server lets go first, and the sync makes sure that it has, before our own
            // mapping is removed. The image's data pointer is then cleared, because XDestroyImage
            // would pass it to free().
            if (shm_attached_) {
                XShmDetach(display_, &shm_);
                XSync(display_, False);
                shm_attached_ = false;
            }
            if (shm_.shmaddr != nullptr) {
                shmdt(shm_.shmaddr);
                shm_.shmaddr = nullptr;
                image_->data = nullptr;  // not ours to free through Xlib
            }
            XDestroyImage(image_);
            image_ = nullptr;
        }
        if (blank_cursor_ != None) XFreeCursor(display_, blank_cursor_);
        if (gc_ != nullptr) XFreeGC(display_, gc_);
        if (window_ != None) {
            x11_withdraw_window(display_, window_);
            // Destroys area_ as well, since it is a child of this window; that is why both are
            // reset together below.
            XDestroyWindow(display_, window_);
        }
        blank_cursor_ = None;
        gc_ = nullptr;
        window_ = area_ = None;
        x11_unwatch_server();
        XCloseDisplay(display_);
        display_ = nullptr;
        // Put the previous handler back unless someone replaced ours meanwhile.
        const XErrorHandler current = XSetErrorHandler(g_previous_handler.load());
        // Xlib tells which handler is installed only by replacing it. If the one just displaced
        // was not ours, someone installed it after open, so it goes back in.
        if (current != on_x_error) XSetErrorHandler(current);
        g_own_display = nullptr;
        mapped_ = focused_ = put_pending_ = wm_wants_full_screen_ = false;
    }

    // 0 stands for a rate that is not known.
    int refresh_rate() const override { return 0; }

    void present(const FrameView& frame) override {
        std::int32_t first = 0, last = 0;
        // first and last are both inclusive page rows; without a changed row nothing is sent and
        // no wait is made.
        if (!frame.changed_span(first, last)) return;
        wait_for_put();
        if (direct_) {
            std::int32_t out_first = 0, out_last = 0;
            // The scaler reports which image rows it wrote, again inclusive, hence the + 1 for the
            // count. When it returns false there is nothing to send.
            if (scaler_.write(frame, first, last, reinterpret_cast<std::uint8_t*>(image_->data),
                              image_->bytes_per_line, out_first, out_last)) {
                put_rows(out_first, out_last - out_first + 1);
            }
            return;
        }
        // Only changed rows are converted, but the put covers the whole span: unchanged rows
        // between them still hold their earlier picture in the image.
        for (std::int32_t y = first; y <= last; ++y) {
            if (frame.row_changed[y] != 0) convert_row(frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitch, y);
        }
        // Page rows become image rows by the factor. At factor 3, page rows 10 to 12 are sent as 9
        // image rows from row 30.
        put_rows(first * place_.factor, (last - first + 1) * place_.factor);
    }

    bool active() const override { return focused_ && mapped_; }

    // A key counts as down if it is held now or was pressed since the last call. The latch keeps a
    // tap that began and ended between two samples from being lost, and is cleared here so that it
    // is reported once.
    void sample_keys(std::uint8_t (&table)[128]) override {
        for (int c = 0; c < 128; ++c) table[c] = latched_[c];
        // X keycodes start at 8 and, on the usual Linux servers, are the kernel's key codes plus
        // 8. Code 0 means no scan code. Several keycodes may share one scan code, so entries are
        // only set here, never cleared.
        for (int keycode = 8; keycode < 256; ++keycode) {
            if (!keys_down_[keycode]) continue;
            const std::uint8_t code = scan_code_from_linux(keycode - 8);
            if (code != 0) table[code] = 1;
        }
        std::memset(latched_, 0, sizeof latched_);
    }

    void poll(BackendEvents& events) override {
        const auto now = Clock::now();
        if (now - last_saver_reset_ >= saver_reset_interval) {
            XResetScreenSaver(display_);
            last_saver_reset_ = now;
        }
        bool repaint = false;
        // The queue is emptied before anything is painted, so a burst of exposures and size
        // changes ends in one repaint at the final placement.
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            handle_event(e, events, repaint);
        }
        // The server may refuse a grab, for example while another client holds the pointer, so it
        // is asked again at each poll until it succeeds.
        if (confined_ && !grabbed_) grab_pointer();
        if (repaint) {
            wait_for_put();
            put_rows(0, place_.height);
        }
        XFlush(display_);
    }

    void set_title(const std::string& title) override {
        store_title(title);
        XFlush(display_);
    }

    void set_pointer(const PointerRequest& request) override {
        // A negative cursor or clip leaves that setting as it was. Cursor 0 hides the pointer and
        // a greater value shows it; clip 0 frees it and a greater value confines it.
        if (request.cursor >= 0) hidden_ = request.cursor == 0;
        if (request.clip >= 0) confined_ = request.clip > 0;
        apply_pointer_state();
        if (request.move) {
            // Page coordinates are mapped through the current placement, so the target follows the
            // scale and any margins around the page.
            XWarpPointer(display_, None, window_, 0, 0, 0, 0,
                         Placement::map(request.x, page_w_, place_.x, place_.width),
                         Placement::map(request.y, page_h_, place_.y, place_.height));
        }
        XFlush(display_);
    }

private:
    void intern_atoms() {
        wm_delete_window_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        net_wm_name_ = XInternAtom(display_, "_NET_WM_NAME", False);
        utf8_string_ = XInternAtom(display_, "UTF8_STRING", False);
        net_wm_state_ = XInternAtom(display_, "_NET_WM_STATE", False);
        state_full_screen_ = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
    }

    bool create_window(int x, int y, const std::string& title) {
        const int screen = DefaultScreen(display_);
        XSetWindowAttributes attributes{};
        // The server fills the margins around the page with this colour. put_rows never sends
        // them, so nothing else would paint them.
        attributes.background_pixel = BlackPixel(display_, screen);
        attributes.border_pixel = 0;
        // handle_event depends on these: StructureNotifyMask brings the map, unmap and size
        // events, PropertyChangeMask the window manager's state, and KeymapStateMask the keys held
        // when the focus comes.
        attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | FocusChangeMask | KeymapStateMask |
                                StructureNotifyMask | PropertyChangeMask;
        window_ = XCreateWindow(display_, RootWindow(display_, screen), x, y, static_cast<unsigned>(win_w_),
                                static_cast<unsigned>(win_h_), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
        if (window_ == None) return false;
        // The page's area, for confining the pointer to what shows the page.
        area_ = XCreateWindow(display_, window_, place_.x, place_.y, static_cast<unsigned>(place_.width),
                              static_cast<unsigned>(place_.height), 0, 0, InputOnly, CopyFromParent, 0, nullptr);
        // A pointer grab is refused when the window it confines to is not viewable, so the child
        // has to be mapped although it is InputOnly and shows nothing.
        XMapWindow(display_, area_);

        XWMHints* wm = XAllocWMHints();
        wm->flags = InputHint | StateHint;
        wm->input = True;
        wm->initial_state = NormalState;
        XClassHint* cls = XAllocClassHint();
        char res_name[] = "intro";
        char res_class[] = "Intro";
        cls->res_name = res_name;
        cls->res_class = res_class;
        // The names are passed as null because store_title sets them below, in both encodings.
        XSetWMProperties(display_, window_, nullptr, nullptr, nullptr, 0, nullptr, wm, cls);
        XFree(wm);
        XFree(cls);
        // Having this protocol makes the window manager send a message on close; without it, it
        // may cut the connection instead.
        XSetWMProtocols(display_, window_, &wm_delete_window_, 1);
        // Window managers that sort windows by type leave an untyped one's
        // state requests unanswered.
        Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_NORMAL", False);
        // A property of format 32 is handed to Xlib as an array of long, whatever the size of
        // long, and an Atom is as wide as that.
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
        store_title(title);

        // Given before the window is mapped, every time a window is made: a
        // window manager reads them then.
        x11_hint_window(display_, window_, {x, y, win_w_, win_h_, full_screen_, switchable_});

        gc_ = XCreateGC(display_, window_, 0, nullptr);
        char zero = 0;
        const Pixmap empty = XCreateBitmapFromData(display_, window_, &zero, 1, 1);
        XColor black{};
        // The same empty bitmap is source and mask. A mask bit of 0 draws nothing, so the cursor
        // cannot be seen and its colours do not matter.
        blank_cursor_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
        XFreePixmap(display_, empty);
        return true;
    }

    // The image holds the page as shown: scaled, in the screen's format.
    bool create_image() {
        const auto w = static_cast<unsigned>(place_.width);
        const auto h = static_cast<unsigned>(place_.height);
        g_error_code = 0;
        if (XShmQueryExtension(display_)) {
            image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_, w, h);
            if (image_ != nullptr) {
                // The size uses the image's own bytes_per_line, since Xlib may pad rows beyond the
                // width times the pixel size.
                shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * h, IPC_CREAT | 0600);
                if (shm_.shmid >= 0) {
                    void* address = shmat(shm_.shmid, nullptr, 0);
                    if (address != reinterpret_cast<void*>(-1)) {
                        shm_.shmaddr = image_->data = static_cast<char*>(address);
                        shm_.readOnly = False;
                        // Attaching fails on a display of another machine, and
                        // the server says so only in an asynchronous error.
                        XShmAttach(display_, &shm_);
                        // Waits until the server has dealt with the attach, so that an error has
                        // reached on_x_error before the code is read.
                        XSync(display_, False);
                        shm_attached_ = g_error_code == 0;
                    }
                    // Marked for removal now, it goes when both sides detach.
                    shmctl(shm_.shmid, IPC_RMID, nullptr);
                }
                // Undoes a partial attempt. The data pointer must be null before XDestroyImage,
                // which would otherwise free shared memory as if it were heap memory.
                if (!shm_attached_) {
                    if (shm_.shmaddr != nullptr) shmdt(shm_.shmaddr);
                    shm_.shmaddr = nullptr;
                    image_->data = nullptr;
                    XDestroyImage(image_);
                    image_ = nullptr;
                    g_error_code = 0;
                }
            }
        }
        if (image_ == nullptr) {
            image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr, w, h, 32, 0);
            if (image_ == nullptr) return false;
            // Allocated with calloc because XDestroyImage releases the data with free().
            image_->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image_->bytes_per_line), h));
            if (image_->data == nullptr) return false;
        }
        // The extension's events are numbered from a base known only at run time. Without shared
        // memory -1 is used, which matches no event type.
        shm_completion_ = shm_attached_ ? XShmGetEventBase(display_) + ShmCompletion : -1;
        // The placement starts at 0,0 because the image holds just the page; put_rows adds the
        // offset in the window.
        scaler_.set(page_w_, page_h_, Placement{0, 0, place_.width, place_.height, place_.factor});
        // 0xAARRGGBB pages copy straight into the usual 24-bit layout; other
        // layouts go through the visual's masks pixel by pixel.
        direct_ = image_->bits_per_pixel == 32 && depth_ == 24 && visual_->red_mask == 0xFF0000 &&
                  visual_->green_mask == 0x00FF00 && visual_->blue_mask == 0x0000FF &&
                  image_->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
        // Starts the image black, so that an exposure before the first present shows black.
        // XPutPixel handles each layout that the image may have.
        const unsigned long black = convert_pixel(0xFF000000u);
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) XPutPixel(image_, static_cast<int>(x), static_cast<int>(y), black);
        }
        return true;
    }

    // Turns 0xAARRGGBB into the visual's pixel value and drops the alpha. With a 5-bit red mask of
    // 0xF800, red 0xFF is shifted right by 3 to 31 and then left by 11, which gives 0xF800.
    unsigned long convert_pixel(std::uint32_t argb) const {
        const auto channel = [](std::uint32_t value8, unsigned long mask) -> unsigned long {
            // Keep the top bits of the 8-bit value, as many as the mask has.
            const int bits = std::popcount(mask);
            const int shift = std::countr_zero(mask);
            return ((static_cast<unsigned long>(value8) >> (8 - std::min(bits, 8))) << shift) & mask;
        };
        return channel((argb >> 16) & 0xFF, visual_->red_mask) | channel((argb >> 8) & 0xFF, visual_->green_mask) |
               channel(argb & 0xFF, visual_->blue_mask);
    }

    // Other pixel layouts than the page's own, a pixel at a time through the
    // visual's masks.
    void convert_row(const std::uint8_t* source, std::int32_t y) {
        const std::int32_t k = place_.factor;
        const std::int32_t first_row = y * k;
        for (std::int32_t x = 0; x < page_w_; ++x) {
            std::uint32_t pixel;
            // Copied bytewise, so the source row need not be aligned for a 32-bit read.
            std::memcpy(&pixel, source + 4 * x, 4);
            const unsigned long value = convert_pixel(pixel);
            for (std::int32_t i = 0; i < k; ++i) XPutPixel(image_, x * k + i, first_row, value);
        }
        const char* row = image_->data + static_cast<std::ptrdiff_t>(first_row) * image_->bytes_per_line;
        for (std::int32_t i = 1; i < k; ++i) {
            std::memcpy(image_->data + static_cast<std::ptrdiff_t>(first_row + i) * image_->bytes_per_line, row,
                        static_cast<std::size_t>(image_->bytes_per_line));
        }
    }

    // Sends image rows first .. first + count - 1 to their place in the window.
    void put_rows(std::int32_t first, std::int32_t count) {
        if (shm_attached_) {
            // The last argument asks for a completion event, which clears put_pending_ in
            // wait_for_put or in handle_event, whichever meets it first.
            XShmPutImage(display_, window_, gc_, image_, 0, first, place_.x, place_.y + first,
                         static_cast<unsigned>(place_.width), static_cast<unsigned>(count), True);
            put_pending_ = true;
        } else {
            // XPutImage copies the rows into the request, so the image may be written again at
            // once and nothing is left pending.
            XPutImage(display_, window_, gc_, image_, 0, first, place_.x, place_.y + first,
                      static_cast<unsigned>(place_.width), static_cast<unsigned>(count));
        }
        XFlush(display_);
    }

    // The server reads the shared image after the request; writing it again
    // before the completion event could show a half-new frame.
    void wait_for_put() {
        const auto deadline = Clock::now() + put_wait;
        while (put_pending_) {
            XEvent e;
            // Takes only completion events out of the queue; keys, focus changes and the rest stay
            // there in order for poll().
            if (XCheckTypedEvent(display_, shm_completion_, &e)) {
                put_pending_ = false;
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms) {
                // After 200 ms the wait for the event is given up. The sync returns once the
                // server has processed all requests sent so far, the put among them, so the image
                // is free again.
                XSync(display_, False);
                put_pending_ = false;
                break;
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 5)));
        }
    }

    void wait_for_map() {
        const auto deadline = Clock::now() + map_wait;
        XEvent e;
        while (!mapped_ && Clock::now() < deadline) {
            // Removes just this window's MapNotify. An Expose that came with it stays queued and
            // leads to a repaint in the first poll().
            if (XCheckTypedWindowEvent(display_, window_, MapNotify, &e)) {
                mapped_ = true;
                break;
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, 5);
        }
    }

    void request_full_screen_state() {
        // A mapped window's state is changed by asking the window manager through a message to the
        // root window, not by writing the property. The zeroed l[2] means that no second state is
        // named.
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

    // Writes the title twice: as Latin-1 for the classic property and as UTF-8 for _NET_WM_NAME,
    // which window managers that know it prefer.
    void store_title(const std::string& title) {
        // WM_NAME's STRING type is Latin-1, the title's own encoding.
        XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        const std::string utf8 = title_utf8(title);
        XChangeProperty(display_, window_, net_wm_name_, utf8_string_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    }

    void handle_event(XEvent& e, BackendEvents& events, bool& repaint) {
        switch (e.type) {
            case KeyPress: {
                const unsigned keycode = e.xkey.keycode & 0xFF;
                // Read before the flag is set: a key already down makes this press a repeat. So
                // holding Alt+Enter (scan code 0x1C) asks for the switch once, not at every
                // repeat.
                const bool repeat = keys_down_[keycode];
                keys_down_[keycode] = true;
                const std::uint8_t code = scan_code_from_linux(static_cast<int>(keycode) - 8);
                if (code != 0) latched_[code] = 1;
                if (code == 0x1C && !repeat && (e.xkey.state & Mod1Mask) != 0) events.toggle_requested = true;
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
                keys_down_[keycode] = false;
                break;
            }
            case FocusIn:
            case FocusOut:
                // Grabs (a window manager's key chords) and moves between our
                // own windows do not change who gets the keys.
                if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab) break;
                if (e.xfocus.detail == NotifyInferior) break;
                set_focus(e.type == FocusIn, events);
                break;
            case KeymapNotify:
                // Sent right after the focus arrives: the keys already held.
                if (!focused_) break;
                // The vector has one bit per keycode: keycode 38 is bit 6 of byte 4. The latch is
                // left alone, so a key held since before the focus counts only for as long as it
                // stays down.
                for (int keycode = 8; keycode < 256; ++keycode) {
                    const auto bits = static_cast<unsigned char>(e.xkeymap.key_vector[keycode / 8]);
                    keys_down_[keycode] = ((bits >> (keycode % 8)) & 1) != 0;
                }
                break;
            case Expose:
                // Exposures come in series and count tells how many are still to follow; the last
                // one is enough, as the whole page is sent again.
                if (e.xexpose.count == 0) repaint = true;
                break;
            case ConfigureNotify:
                if (e.xconfigure.window == window_ &&
                    (e.xconfigure.width != win_w_ || e.xconfigure.height != win_h_)) {
                    // The scale and the image stay as they are and only the page's position
                    // changes. A 1280x960 page in a window of 1920x1080 goes to 320,60; in a
                    // window smaller than the page it starts at 0.
                    win_w_ = e.xconfigure.width;
                    win_h_ = e.xconfigure.height;
                    place_.x = std::max(0, (win_w_ - place_.width) / 2);
                    place_.y = std::max(0, (win_h_ - place_.height) / 2);
                    // Keeps the confining window over the page, and the clear removes what was
                    // drawn at the old position.
                    XMoveWindow(display_, area_, place_.x, place_.y);
                    XClearWindow(display_, window_);
                    repaint = true;
                }
                break;
            case MapNotify:
                if (e.xmap.window == window_) mapped_ = true;
                break;
            case UnmapNotify:
                if (e.xunmap.window == window_) mapped_ = false;
                break;
            case PropertyNotify:
                if (e.xproperty.atom == net_wm_state_) read_wm_state(events);
                break;
            case ClientMessage:
                // WM_DELETE_WINDOW, the close button: the window stays.
                break;
            default:
                // Not a case label, because the event's number is known only at run time.
                if (e.type == shm_completion_) put_pending_ = false;
                break;
        }
    }

    // Clears the key state both ways: releases after losing the focus go to another window, and
    // keys held on gaining it are filled in by the KeymapNotify that follows. The grab is dropped
    // with the focus, while confined_ stays set so that poll() takes it again later.
    void set_focus(bool focused, BackendEvents& events) {
        if (focused == focused_) return;
        focused_ = focused;
        events.focus_changed = true;
        std::memset(keys_down_, 0, sizeof keys_down_);
        std::memset(latched_, 0, sizeof latched_);
        if (!focused_ && grabbed_) {
            XUngrabPointer(display_, CurrentTime);
            grabbed_ = false;
        }
    }

    // A window that the window manager maximises or makes full screen asks
    // for the switch to full screen; one that it hides is inactive.
    void read_wm_state(BackendEvents& events) {
        const X11WindowState state = x11_window_state(display_, window_);
        const bool wants_full_screen = state.maximised || state.full_screen;
        // Asks only when the state changes from not wanted to wanted. Other changes of the
        // property while the window stays maximised would otherwise ask for the switch again.
        if (!full_screen_ && wants_full_screen && !wm_wants_full_screen_) events.toggle_requested = true;
        wm_wants_full_screen_ = wants_full_screen;
        if (state.hidden) mapped_ = false;
    }

    // Pointer state is the back end's, so it survives the new window of a
    // mode switch.
    void apply_pointer_state() {
        // None gives the window its parent's cursor again.
        XDefineCursor(display_, window_, hidden_ ? blank_cursor_ : None);
        if (confined_) {
            grab_pointer();
        } else if (grabbed_) {
            XUngrabPointer(display_, CurrentTime);
            grabbed_ = false;
        }
    }

    // The grab is held only while the window has the keyboard, and retried
    // each cycle until the server grants it.
    void grab_pointer() {
        if (!focused_ || !mapped_) return;
        // An event mask of 0 and asynchronous modes mean that the grab only confines the pointer
        // to area_; no pointer events are reported and nothing is frozen.
        grabbed_ = XGrabPointer(display_, window_, False, 0, GrabModeAsync, GrabModeAsync, area_, None, CurrentTime) ==
                   GrabSuccess;
    }

    Display* display_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    Window window_ = None;
    Window area_ = None;
    GC gc_ = nullptr;
    Cursor blank_cursor_ = None;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shm_attached_ = false;
    int shm_completion_ = -1;
    // A shared put has been sent and its completion not yet seen; the image must not be written
    // meanwhile.
    bool put_pending_ = false;
    bool direct_ = false;
    PageScaler scaler_;  // the page into the image, for the direct layout

    Atom wm_delete_window_ = None, net_wm_name_ = None, utf8_string_ = None;
    Atom net_wm_state_ = None, state_full_screen_ = None;

    std::int32_t page_w_ = 0, page_h_ = 0;
    bool full_screen_ = false;
    bool switchable_ = true;
    // Where the scaled page lies in the window. The size and factor are fixed by open; the offset
    // follows the window's size.
    Placement place_;
    int win_w_ = 0, win_h_ = 0;
    bool mapped_ = false;
    bool focused_ = false;
    bool wm_wants_full_screen_ = false;  // maximised or full screen, as last read
    bool keys_down_[256] = {};  // by X keycode
    // Indexed by scan code, unlike keys_down_: 1 if the key was pressed since the last
    // sample_keys.
    std::uint8_t latched_[128] = {};
    bool hidden_ = false;
    // What the program asked for; grabbed_ says whether the server has granted it at the moment.
    bool confined_ = false;
    bool grabbed_ = false;
    Clock::time_point last_saver_reset_{};
};

}  // namespace

std::unique_ptr<Backend> make_x11_backend() { return std::make_unique<X11Backend>(); }

// Uses a short-lived connection of its own, so it works whether or not a back end is open. False
// means no display could be reached, and info is then left untouched.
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
