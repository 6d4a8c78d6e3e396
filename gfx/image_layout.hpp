// Internal: how the layer reads an Image's header (the two forms are
// described in image.hpp). Below the public header, not beside it: Image is
// only named here, so image.cpp, which includes this, is the one place where
// the two meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace gfx {
struct Image;
}

namespace gfx::detail {

// The little-endian 32-bit word at `p`, at any byte address.
inline std::uint32_t read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline constexpr std::uint32_t long_header_type = 7;
inline constexpr std::size_t short_header_size = 4;
inline constexpr std::size_t long_header_size = 32;

struct ImageGeometry {
    std::int32_t bpp = 0, width = 0, height = 0, pitch = 0;
    std::size_t header = 0;  // offset of the pixel data
};

// As a drawing target: the 32-byte form gives bpp and pitch; the 4-byte form
// uses `screen_bpp` and width x screen_bpp, ignoring its own three bits.
std::optional<ImageGeometry> image_target_geometry(const Image& image, std::int32_t screen_bpp);
// As a blit or font source: the 4-byte form takes its pixel size from bits
// 0-2, or `target_bpp` when those are 0.
std::optional<ImageGeometry> image_source_geometry(const Image& image, std::int32_t target_bpp);

// Grows (or keeps) the block to at least `bytes`, keeping its content; new
// bytes are zero. False, and the Image unchanged, when memory cannot be had.
bool image_reserve(Image& image, std::size_t bytes);

}  // namespace gfx::detail
