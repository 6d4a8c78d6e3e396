#include "gfx/backends/win32/win32_gdi.hpp"

#include "gfx/backends/win32/win32_window.hpp"

namespace gfx::detail {
namespace {

class GdiBackend final : public Win32Presenter {
public:
    bool open(const DisplayRequest& request, std::string& why) override {
        if (!window_.create(request, input(), why)) return false;
        dc_ = window_.device_context();
        // Whole pixels copied, never averaged: the page stays sharp.
        SetStretchBltMode(dc_, COLORONCOLOR);
        paint_bars();
        return true;
    }

    void close() override {
        dc_ = nullptr;
        window_.destroy();
    }

    void present(const FrameView& frame) override {
        std::int32_t first = 0, last = 0;
        if (!frame.changed_span(first, last)) return;
        put_rows(frame, first, last);
    }

    void poll() override {
        // A window the system wants drawn again (uncovered, restored) gets
        // its bars at once and the whole page at the next copy.
        if (window_.pump(modal_cycle())) {
            paint_bars();
            input().contents_lost();
        }
    }

private:
    // Rows first..last of the page to their place in the window. The bitmap
    // header describes only those rows, top-down, so no source offset is
    // needed (a top-down bitmap's source rows count from an awkward corner).
    void put_rows(const FrameView& frame, std::int32_t first, std::int32_t last) {
        const Placement& place = window_.placement();
        const std::int32_t rows = last - first + 1;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = frame.pitch / 4;
        info.bmiHeader.biHeight = -rows;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // Destination rows of page rows first..last: exact for a whole
        // factor, the nearest rows for a fractional one.
        const auto to_y = [&](std::int64_t y) {
            return place.y + static_cast<std::int32_t>(y * place.height / frame.height);
        };
        const std::int32_t top = to_y(first), bottom = to_y(static_cast<std::int64_t>(last) + 1);
        StretchDIBits(dc_, place.x, top, place.width, bottom - top, 0, 0, frame.width, rows,
                      frame.pixels + static_cast<std::ptrdiff_t>(first) * frame.pitch, &info, DIB_RGB_COLORS,
                      SRCCOPY);
    }

    // The black bars around the page in full screen; none in a window.
    void paint_bars() {
        const Placement& p = window_.placement();
        const std::int32_t w = window_.client_width(), h = window_.client_height();
        PatBlt(dc_, 0, 0, w, p.y, BLACKNESS);
        PatBlt(dc_, 0, p.y + p.height, w, h - p.y - p.height, BLACKNESS);
        PatBlt(dc_, 0, p.y, p.x, p.height, BLACKNESS);
        PatBlt(dc_, p.x + p.width, p.y, w - p.x - p.width, p.height, BLACKNESS);
    }

    HDC dc_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> make_gdi_backend() { return std::make_unique<GdiBackend>(); }

}  // namespace gfx::detail
