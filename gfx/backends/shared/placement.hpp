// Internal: where a full-screen back end puts the page on a larger (or
// smaller) output, centred with black bars around it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace gfx::detail {

struct Placement {
    std::int32_t x = 0, y = 0;           // top-left corner on the output
    std::int32_t width = 0, height = 0;  // the page's size on the output
    // Whole-number factor, or 0 when the page is scaled by a fraction.
    std::int32_t factor = 0;

    // The output pixel column or row under the middle of page pixel `p`
    // (x and width, or y and height), for moving the pointer.
    static std::int32_t map(std::int32_t p, std::int32_t page_size, std::int32_t origin, std::int32_t size) {
        return origin + static_cast<std::int32_t>((2 * static_cast<std::int64_t>(p) + 1) * size / (2 * page_size));
    }
};

enum class Scaling {
    // The largest whole factor that fits; factor 0 (the page does not fit)
    // when the output is smaller than the page either way.
    Whole,
    // The largest whole factor when the output holds at least twice the
    // page each way, otherwise the largest factor (whole or not, also below
    // 1) that fits, keeping the page's proportions.
    WholeFromTwice,
    // The largest whole factor where it fills most of the room (at least 7/8
    // of the width of the largest size that fits), otherwise that largest
    // size, whole or not: a phone's screen, whose whole factors leave half
    // of it black, is filled, while a desktop's keeps even pixels.
    WholeWhereItFills,
};

// The whole factor a window shows the page at on a scaled desktop: the
// desktop's own factor (below 1 counts as 1), lowered until the page that
// many times over fits `area_w` x `area_h` (the monitor, or its work area),
// but never below 1.
constexpr std::int32_t window_scale(std::int32_t desktop_factor, std::int32_t page_w, std::int32_t page_h,
                                    std::int32_t area_w, std::int32_t area_h) {
    std::int32_t factor = std::max<std::int32_t>(desktop_factor, 1);
    while (factor > 1 && (static_cast<std::int64_t>(page_w) * factor > area_w ||
                          static_cast<std::int64_t>(page_h) * factor > area_h)) {
        --factor;
    }
    return factor;
}

// Centres the page on the output; odd leftovers put the extra pixel of bar
// on the right and bottom. All sizes positive.
constexpr Placement place_page(std::int32_t page_w, std::int32_t page_h, std::int32_t out_w, std::int32_t out_h,
                               Scaling scaling) {
    Placement p;
    const std::int32_t whole = std::min(out_w / page_w, out_h / page_h);
    // Whether the width limits the largest size that fits, and that width.
    const bool width_limits =
        static_cast<std::int64_t>(out_w) * page_h <= static_cast<std::int64_t>(out_h) * page_w;
    const std::int64_t fit_w = width_limits ? out_w : static_cast<std::int64_t>(out_h) * page_w / page_h;
    bool use_whole = whole >= 2;
    if (scaling == Scaling::Whole) use_whole = true;
    if (scaling == Scaling::WholeWhereItFills) {
        use_whole = whole >= 1 && 8 * static_cast<std::int64_t>(whole) * page_w >= 7 * fit_w;
    }
    if (use_whole) {
        if (whole < 1) return p;
        p.factor = whole;
        p.width = page_w * whole;
        p.height = page_h * whole;
    } else if (width_limits) {
        // The width limits: the page spans the output's width.
        p.width = out_w;
        p.height = static_cast<std::int32_t>(static_cast<std::int64_t>(out_w) * page_h / page_w);
        p.factor = p.height == page_h ? 1 : 0;
    } else {
        p.height = out_h;
        p.width = static_cast<std::int32_t>(fit_w);
        p.factor = p.width == page_w ? 1 : 0;
    }
    p.x = (out_w - p.width) / 2;
    p.y = (out_h - p.height) / 2;
    return p;
}

// An area of the desktop: its top-left corner and its size, in desktop
// pixels.
struct DesktopArea {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// Where a back end's window goes and where the page lies in it.
struct WindowPlacement {
    DesktopArea window;  // the window's client area on the desktop
    Placement page;      // the page in the client area, from its top-left corner
};

// The window for a page_w x page_h page on `monitor` (all sizes positive).
// Full screen, the window covers the monitor and the page is placed in it by
// place_page with Scaling::Whole; std::nullopt when the monitor is smaller
// than the page either way (desktop_factor is not used). Otherwise the
// window is the page window_scale(desktop_factor, ...) times over, filled by
// it, and centred on the monitor as place_page centres: odd leftovers put
// the extra pixel on the right and bottom (also where a page larger than
// the monitor at factor 1 hangs over its edges).
constexpr std::optional<WindowPlacement> place_window(const DesktopArea& monitor, std::int32_t page_w,
                                                      std::int32_t page_h, bool full_screen,
                                                      std::int32_t desktop_factor) {
    WindowPlacement where;
    if (full_screen) {
        where.page = place_page(page_w, page_h, monitor.width, monitor.height, Scaling::Whole);
        if (where.page.factor == 0) return std::nullopt;
        where.window = monitor;
        return where;
    }
    const std::int32_t factor = window_scale(desktop_factor, page_w, page_h, monitor.width, monitor.height);
    where.page = Placement{0, 0, page_w * factor, page_h * factor, factor};
    where.window = {monitor.x + (monitor.width - where.page.width) / 2,
                    monitor.y + (monitor.height - where.page.height) / 2, where.page.width, where.page.height};
    return where;
}

}  // namespace gfx::detail
