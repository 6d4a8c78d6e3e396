// Internal to the X11 back end: the page's picture on the server's side of
// the window. An XImage holds the page as shown (scaled by the placement's
// whole factor, in the screen's pixel format); it lives in memory shared with
// the server (MIT-SHM) where the server runs on this machine, and is sent in
// the requests themselves (XPutImage) where it does not. The window, its
// events and the window manager are the back end's (x11_backend.cpp).
//
// Threads: the update thread only, on the back end's connection.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

#include "gfx/backends/backend.hpp"
#include "gfx/backends/shared/page_scaler.hpp"
#include "gfx/backends/shared/placement.hpp"

namespace gfx::detail {

class X11Image {
public:
    X11Image() = default;
    X11Image(const X11Image&) = delete;
    X11Image& operator=(const X11Image&) = delete;
    ~X11Image() { destroy(); }

    // Makes the picture of a page_w x page_h page placed as `place` in
    // `window`, all black; false when its memory cannot be had. Shared memory
    // is tried first; the connection's errors must be trapped (x11_wm.hpp),
    // as the server refuses an attach only in an asynchronous error.
    bool create(Display* display, Visual* visual, int depth, Window window, std::int32_t page_w, std::int32_t page_h,
                const Placement& place);
    // Frees the image and its shared memory; safe when none exists.
    void destroy();

    // The page's changed rows into the picture, then to the window.
    void present(const FrameView& frame);
    // The whole picture to the window again (after it was uncovered).
    void show_again();
    // The page's place in the window, when the window's size changed.
    void move_to(std::int32_t x, std::int32_t y);
    // An event of the image's own (a shared-memory put completed); true when
    // `event` was one.
    bool handle_event(const XEvent& event);

private:
    unsigned long convert_pixel(std::uint32_t argb) const;
    void convert_row(const std::uint8_t* source, std::int32_t y);
    void put_rows(std::int32_t first, std::int32_t count);
    void wait_for_put();

    Display* display_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    Window window_ = 0;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shm_attached_ = false;
    int shm_completion_ = -1;
    bool put_pending_ = false;
    bool direct_ = false;  // the page's own layout: rows copied through the scaler
    PageScaler scaler_;
    std::int32_t page_w_ = 0, page_h_ = 0;
    Placement place_;
};

}  // namespace gfx::detail
