// Internal: storing and reading one pixel, and filling a run of them, at
// the three pixel sizes a target can have (4, 2 or 1 bytes). A 4-byte pixel
// is the Color itself; a 2- or 1-byte pixel keeps the colour's low bytes.
// No clipping here: the caller has clipped to the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gfx/surface.hpp"
#include "gfx/types.hpp"

namespace gfx::detail {

inline void store_pixel(std::uint8_t* p, Color c, std::int32_t bpp) {
    switch (bpp) {
        case 4: std::memcpy(p, &c, 4); break;
        case 2: { const auto v = static_cast<std::uint16_t>(c); std::memcpy(p, &v, 2); break; }
        default: *p = static_cast<std::uint8_t>(c); break;
    }
}

inline Color load_pixel(const std::uint8_t* p, std::int32_t bpp) {
    switch (bpp) {
        case 4: { Color c; std::memcpy(&c, p, 4); return c; }
        case 2: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
        default: return *p;
    }
}

inline std::uint8_t* pixel_address(const Surface& s, std::int32_t x, std::int32_t y) {
    return s.row(y) + static_cast<std::ptrdiff_t>(x) * s.bpp;
}

// (x, y) must lie inside the surface.
inline void set_pixel(const Surface& s, std::int32_t x, std::int32_t y, Color c) {
    store_pixel(pixel_address(s, x, y), c, s.bpp);
}
inline Color get_pixel(const Surface& s, std::int32_t x, std::int32_t y) {
    return load_pixel(pixel_address(s, x, y), s.bpp);
}

// Stores `c` into `count` consecutive pixels of size `bpp` from `dst`.
void fill_span(std::uint8_t* dst, Color c, std::int32_t count, std::int32_t bpp);

}  // namespace gfx::detail
