/*
 * Turns a caller's target, coordinates and colour into a Surface, pixel indices and a pixel value.
 * Callers such as draw_text run make_current first, because prepare_colour needs the Surface's
 * bpp, then the coordinate mode on the float values, and to_pixel last. The last point lives in
 * the shared draw_state(), so each coordinate-mode call moves the base of later relative ones.
 */
#include "gfx/target.hpp"

#include <cmath>

#include "gfx/image_layout.hpp"
#include "gfx/screen_internal.hpp"

namespace gfx::detail {

std::optional<Surface> make_current(Image* target) {
    if (!screen_is_open()) return std::nullopt;
    if (target == nullptr) return screen_page_surface(draw_state().work_page);
    const auto g = image_target_geometry(*target, screen_bytes_per_pixel());
    if (!g) return std::nullopt;
    return Surface{target->block.get() + g->header, g->width, g->height, g->pitch, g->bpp, -1};
}

std::int32_t to_pixel(float v) {
    if (std::isnan(v)) return 0;
    const double d = v;
    const double rounded = d > 0 ? std::trunc(d + 0.5) : std::trunc(d - 0.5);
    // Tested before the cast, because converting a double outside the 32-bit range is undefined.
    if (rounded >= 2147483647.0) return INT32_MAX;
    if (rounded <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(rounded);
}

void apply_coord_mode(std::int32_t flags, float& x1, float& y1) {
    DrawState& state = draw_state();
    const std::int32_t mode = flags & coord_mode_mask;
    if (first_from_last(mode)) {
        x1 += state.last_x;
        y1 += state.last_y;
    }
    // Stored unrounded: two relative steps of 0.4 from 0 reach 0.8, pixel 1.
    state.last_x = x1;
    state.last_y = y1;
}

void apply_coord_mode(std::int32_t flags, float& x1, float& y1, float& x2, float& y2) {
    DrawState& state = draw_state();
    const std::int32_t mode = flags & coord_mode_mask;
    if (first_from_last(mode)) {
        x1 += state.last_x;
        y1 += state.last_y;
    }
    // Needs the first point already absolute: in mode 3 with last x 10, x1 5 and x2 2 become 15
    // and 17.
    if (second_from_first(mode)) {
        x2 += x1;
        y2 += y1;
    }
    state.last_x = x2;
    state.last_y = y2;
}

Color prepare_colour(const Surface& s, Color colour, std::int32_t flags, bool use_background) {
    if ((flags & flag_no_colour) != 0) colour = use_background ? draw_state().background : draw_state().foreground;
    switch (s.bpp) {
        case 2: return colour & 0xFFFFu;
        case 1: return colour & 0xFFu;
        default: return colour;
    }
}

}  // namespace gfx::detail
