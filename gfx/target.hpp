// Internal: what every drawing operation does first: resolve its target
// (an Image, or the screen's work page), turn its real coordinates into
// pixels by the coordinate mode, and pick its colour. Shared by primitives,
// blits, text and picture loading.
#pragma once

#include <cstdint>
#include <optional>

#include "gfx/draw_state.hpp"
#include "gfx/image.hpp"
#include "gfx/surface.hpp"
#include "gfx/types.hpp"

namespace gfx::detail {

// The target made current: nullptr is the screen's work page. nullopt when no
// screen is open or the Image's header describes geometry that does not fit
// its storage (see image_target_geometry).
std::optional<Surface> make_current(Image* target);

// A real coordinate to a pixel index, halves away from zero: 2.5 -> 3,
// -2.5 -> -3, -0.4 -> 0, 639.5 -> 640. Done in double so that values just
// below a half do not round up through float addition; saturates at the
// 32-bit range, NaN gives 0.
std::int32_t to_pixel(float v);

// Applies coordinate mode `flags & 7` to one or two points and sets the last
// point (to the second point when there is one, else to the first).
// Modes: 0, 4, 6, 7 absolute; 1 second relative to first; 2, 5 first relative
// to the last point; 3 both.
void apply_coord_mode(std::int32_t flags, float& x1, float& y1);
void apply_coord_mode(std::int32_t flags, float& x1, float& y1, float& x2, float& y2);

// The colour a primitive uses: with flag bit 31 the default (foreground, or
// background when `use_background`), otherwise `colour` converted to the
// target's pixel size (unchanged for 4 bytes, low bytes kept for 1 and 2).
Color prepare_colour(const Surface& s, Color colour, std::int32_t flags, bool use_background = false);

// Which points of coordinate mode `mode` (flags & coord_mode_mask) are
// relative: the first point to the last point in modes 2, 3 and 5, the
// second point to the first in modes 1 and 3; modes 0, 4, 6 and 7 are
// absolute.
constexpr bool first_from_last(std::int32_t mode) {
    return mode == coord_first_relative || mode == coord_both_relative || mode == 5;
}
constexpr bool second_from_first(std::int32_t mode) {
    return mode == coord_second_relative || mode == coord_both_relative;
}

}  // namespace gfx::detail
