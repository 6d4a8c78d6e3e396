/*
 * Keeps the page as an XImage already scaled to its shown size, and sends rows of it to the
 * window. create picks the memory, and shm_attached_ then decides how put_rows sends and how
 * destroy takes things down. present waits for the last put, fills the changed rows through the
 * scaler or through convert_row, and sends them. A shared put sets put_pending_, which stays set
 * until handle_event or wait_for_put clears it.
 */
#include "gfx/backends/x11/x11_image.hpp"

#include <X11/Xutil.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "gfx/backends/shared/x11_wm.hpp"

namespace gfx::detail {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a put may keep the shared image before it is written again.
constexpr auto put_wait = 200ms;

}  // namespace

bool X11Image::create(Display* display, Visual* visual, int depth, Window window, std::int32_t page_w,
                      std::int32_t page_h, const Placement& place) {
    display_ = display;
    visual_ = visual;
    depth_ = depth;
    window_ = window;
    page_w_ = page_w;
    page_h_ = page_h;
    place_ = place;
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    const auto w = static_cast<unsigned>(place_.width);
    const auto h = static_cast<unsigned>(place_.height);
    // An error recorded earlier is taken here, so that the test after the attach sees only the
    // attach's own.
    x11_take_error();
    if (XShmQueryExtension(display_)) {
        image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_, w, h);
        if (image_ != nullptr) {
            // Sized by bytes_per_line rather than w times the pixel size, as Xlib may pad the
            // rows.
            shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * h, IPC_CREAT | 0600);
            if (shm_.shmid >= 0) {
                void* address = shmat(shm_.shmid, nullptr, 0);
                // shmat reports failure as -1, not as a null pointer.
                if (address != reinterpret_cast<void*>(-1)) {
                    shm_.shmaddr = image_->data = static_cast<char*>(address);
                    shm_.readOnly = False;
                    // Attaching fails on a display of another machine, and
                    // the server says so only in an asynchronous error.
                    XShmAttach(display_, &shm_);
                    // The round trip brings any attach error in before it is read, and lets the
                    // server attach before the segment is marked for removal.
                    XSync(display_, False);
                    shm_attached_ = x11_take_error() == 0;
                }
                // Marked for removal now, it goes when both sides detach.
                shmctl(shm_.shmid, IPC_RMID, nullptr);
            }
            // Any failed step ends here. The data pointer is cleared first, because XDestroyImage
            // would pass the shared address to free; the null image_ then selects the plain image
            // below.
            if (!shm_attached_) {
                if (shm_.shmaddr != nullptr) shmdt(shm_.shmaddr);
                shm_.shmaddr = nullptr;
                image_->data = nullptr;
                XDestroyImage(image_);
                image_ = nullptr;
            }
        }
    }
    if (image_ == nullptr) {
        image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr, w, h, 32, 0);
        if (image_ == nullptr) return false;
        // Allocated with calloc because XDestroyImage releases the data with free.
        image_->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image_->bytes_per_line), h));
        if (image_->data == nullptr) return false;
    }
    // Extension events are numbered from a base known only at run time; -1 makes handle_event turn
    // every event down when puts are not shared.
    shm_completion_ = shm_attached_ ? XShmGetEventBase(display_) + ShmCompletion : -1;
    // The origin is 0, 0 because the scaler writes into the image, not the window; put_rows adds
    // the place in the window.
    scaler_.set(page_w_, page_h_, Placement{0, 0, place_.width, place_.height, place_.factor});
    // 0xAARRGGBB pages copy straight into the usual 24-bit layout; other
    // layouts go through the visual's masks pixel by pixel.
    direct_ = image_->bits_per_pixel == 32 && depth_ == 24 && visual_->red_mask == 0xFF0000 &&
              visual_->green_mask == 0x00FF00 && visual_->blue_mask == 0x0000FF &&
              image_->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
    const unsigned long black = convert_pixel(0xFF000000u);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) XPutPixel(image_, static_cast<int>(x), static_cast<int>(y), black);
    }
    return true;
}

void X11Image::destroy() {
    if (display_ == nullptr) return;
    if (image_ != nullptr) {
        if (shm_attached_) {
            XShmDetach(display_, &shm_);
            // The server must have let go of the segment before it is unmapped on this side.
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
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    gc_ = nullptr;
    put_pending_ = false;
    // A null display_ makes a second call return at once, as when the destructor follows an
    // explicit destroy.
    display_ = nullptr;
}

void X11Image::present(const FrameView& frame) {
    std::int32_t first = 0, last = 0;
    if (image_ == nullptr || !frame.changed_span(first, last)) return;
    wait_for_put();
    if (direct_) {
        std::int32_t out_first = 0, out_last = 0;
        if (scaler_.write(frame, first, last, reinterpret_cast<std::uint8_t*>(image_->data), image_->bytes_per_line,
                          out_first, out_last)) {
            // The scaler reports its output rows with the last one included, hence the + 1.
            put_rows(out_first, out_last - out_first + 1);
        }
        return;
    }
    for (std::int32_t y = first; y <= last; ++y) {
        // Unchanged rows inside the span are not converted again; the image still holds them from
        // before, so the whole span can be sent.
        if (frame.row_changed[y] != 0) convert_row(frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitch, y);
    }
    // Page rows become image rows: with factor 3, page rows 10 to 12 are sent as 9 rows from row
    // 30.
    put_rows(first * place_.factor, (last - first + 1) * place_.factor);
}

void X11Image::show_again() {
    if (image_ == nullptr) return;
    // Nothing is written here, but put_pending_ is a single flag: with two puts under way, the
    // first completion would clear it while the second was still being read.
    wait_for_put();
    put_rows(0, place_.height);
}

// Changes only where later puts land; the image is untouched and nothing is sent until the next
// present or show_again.
void X11Image::move_to(std::int32_t x, std::int32_t y) {
    place_.x = x;
    place_.y = y;
}

bool X11Image::handle_event(const XEvent& event) {
    if (shm_completion_ < 0 || event.type != shm_completion_) return false;
    put_pending_ = false;
    return true;
}

// Drops the alpha byte and packs the rest by the masks. With masks F800, 07E0 and 001F, 0xFF336699
// gives red 0x33 >> 3 = 6, green 0x66 >> 2 = 25 and blue 0x99 >> 3 = 19, together 0x3333.
unsigned long X11Image::convert_pixel(std::uint32_t argb) const {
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
void X11Image::convert_row(const std::uint8_t* source, std::int32_t y) {
    const std::int32_t k = place_.factor;
    const std::int32_t first_row = y * k;
    for (std::int32_t x = 0; x < page_w_; ++x) {
        std::uint32_t pixel;
        // memcpy reads the pixel at whatever alignment the source row has.
        std::memcpy(&pixel, source + 4 * x, 4);
        const unsigned long value = convert_pixel(pixel);
        for (std::int32_t i = 0; i < k; ++i) XPutPixel(image_, x * k + i, first_row, value);
    }
    const char* row = image_->data + static_cast<std::ptrdiff_t>(first_row) * image_->bytes_per_line;
    // Only the first of the k image rows is built pixel by pixel. For page row 4 at factor 3 that
    // is row 12, which is then copied to 13 and 14.
    for (std::int32_t i = 1; i < k; ++i) {
        std::memcpy(image_->data + static_cast<std::ptrdiff_t>(first_row + i) * image_->bytes_per_line, row,
                    static_cast<std::size_t>(image_->bytes_per_line));
    }
}

// Sends image rows first .. first + count - 1 to their place in the window.
void X11Image::put_rows(std::int32_t first, std::int32_t count) {
    if (shm_attached_) {
        // The final True asks for a completion event, without which put_pending_ would clear only
        // by the timeout.
        XShmPutImage(display_, window_, gc_, image_, 0, first, place_.x, place_.y + first,
                     static_cast<unsigned>(place_.width), static_cast<unsigned>(count), True);
        put_pending_ = true;
    } else {
        // The pixels travel inside the request, so the image may be written again at once and
        // nothing is left pending.
        XPutImage(display_, window_, gc_, image_, 0, first, place_.x, place_.y + first,
                  static_cast<unsigned>(place_.width), static_cast<unsigned>(count));
    }
    // Without the flush the request could stay in Xlib's buffer, the rows unseen and the
    // completion never sent.
    XFlush(display_);
}

// The server reads the shared image after the request; writing it again
// before the completion event could show a half-new frame.
void X11Image::wait_for_put() {
    const auto deadline = Clock::now() + put_wait;
    while (put_pending_) {
        XEvent e;
        // Takes only the completion event out of the queue; other events stay there in order for
        // the back end's own loop.
        if (XCheckTypedEvent(display_, shm_completion_, &e)) {
            put_pending_ = false;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) {
            // Out of time: XSync returns once the server has handled the requests before it, the
            // put among them, so the image can be written even though no event was seen.
            XSync(display_, False);
            put_pending_ = false;
            break;
        }
        // Sleeps until the connection has data, at most 5 ms at a time, so the queue and the
        // deadline are looked at again regularly.
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 5)));
    }
}

}  // namespace gfx::detail
