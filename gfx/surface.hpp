// Internal: a drawing target resolved to memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gfx::detail {

// Rows top to bottom at `pitch` bytes, each holding `width` pixels of `bpp`
// bytes. The clip rectangle of every operation is the whole surface:
// (0, 0, width, height).
struct Surface {
    std::uint8_t* pixels = nullptr;
    std::int32_t width = 0, height = 0, pitch = 0, bpp = 0;
    std::int32_t page = -1;  // screen page index, or -1 for an Image

    std::uint8_t* row(std::int32_t y) const { return pixels + static_cast<std::ptrdiff_t>(y) * pitch; }
};

}  // namespace gfx::detail
