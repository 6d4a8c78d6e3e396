// Off-screen pictures: Images to draw into, blit from, and load BMP files
// into. Every drawing operation takes an Image as its target, or nullptr for
// the screen's work page.
//
//   gfx::Image* sprite = gfx::image_create(32, 32, 0xFF00FF00u, 0, 0);  // green, the screen's pixel size
//   gfx::fill_box(sprite, 8, 8, 23, 23, 0xFFFF0000u, gfx::style_solid, 0);
//   ...
//   gfx::image_destroy(sprite);
//
// An Image is one block of bytes: a header followed by pixel rows, top row
// first, each row `pitch` bytes. Two header forms:
//
//   4-byte form (image_create makes it)
//     bytes 0-1  little-endian word: bits 0-2 bytes per pixel (1, 2, 4),
//                bits 3-15 width (1..8191)
//     bytes 2-3  little-endian height (1..65535)
//     pitch      width x bytes per pixel, no padding; pixels from byte 4
//
//   32-byte form (loading a picture gives it; first 32-bit word is 7)
//     0-3 type = 7, 4-7 bpp, 8-11 width, 12-15 height, 16-19 pitch
//     (width x bpp rounded up to 16), 20-31 reserved; pixels from byte 32
//
// The header bytes may be read and written directly (image_bytes). Every
// operation checks that the geometry a header describes fits inside the
// Image's storage (pixel size 1, 2 or 4; pitch at least width x pixel size;
// header + height x pitch bytes); an Image whose header does not fit is
// invalid: blits and text return IllegalCall, primitives draw nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "gfx/types.hpp"

namespace gfx {

// How an Image's block is given back. A block the layer grows for a loaded
// picture comes from calloc, so pages that no row reaches are never committed;
// the release remembers that one pointer and gives it back with free(). Any
// other pointer is given back with delete[]: a block assigned from a
// std::unique_ptr<std::uint8_t[]> (std::make_unique), and a block put in with
// block.reset(new std::uint8_t[n]), also after a load grew the old one.
// A block taken out with block.release() is the caller's: free() it if it was
// the layer's calloc block (get_deleter().zeroed_block), delete[] it otherwise.
struct ImageBlockRelease {
    std::uint8_t* zeroed_block = nullptr;  // the layer's calloc block, or null
    constexpr ImageBlockRelease() noexcept = default;
    // The release of a block the layer took from calloc.
    constexpr explicit ImageBlockRelease(std::uint8_t* calloc_block) noexcept : zeroed_block(calloc_block) {}
    // The release of a block assigned from a std::unique_ptr<std::uint8_t[]>.
    constexpr ImageBlockRelease(std::default_delete<std::uint8_t[]>) noexcept {}
    // Gives `block` back the way it was taken; null is ignored. Forgets the
    // calloc block once it is given back, so a later block at the same
    // address (from new[]) is not taken for it.
    void operator()(std::uint8_t* block) noexcept;
};

// An Image: one block of bytes, header and pixel rows (the forms above).
struct Image {
    std::unique_ptr<std::uint8_t[], ImageBlockRelease> block;  // the header, then the pixel rows
    std::size_t size = 0;  // bytes owned by `block`
};

// A new Image of width x height pixels filled with `colour` (with `flags` bit
// 31: the default 0xFFFF00FF, the transparent key with alpha 255), stored as
// is into every pixel. depth <= 0: the screen's pixel size; otherwise
// (depth + 7) / 8, which must be 1, 2 or 4. Exactly 4 + height x pitch bytes.
// nullptr (none) when no screen is open, width <= 0, width > 8191 (the header's
// 13-bit field cannot hold it), height <= 0, height > 65535, a bad depth, or
// no memory.
Image* image_create(std::int32_t width, std::int32_t height, Color colour, std::int32_t depth,
                    std::int32_t flags);

// Frees the Image; nullptr is ignored. It must not be used afterwards.
void image_destroy(Image* image);

// The whole block, header included.
std::span<std::uint8_t> image_bytes(Image& image);
std::span<const std::uint8_t> image_bytes(const Image& image);

// An Image's size in pixels.
struct ImageSize {
    std::int32_t width = 0;   // in pixels
    std::int32_t height = 0;  // in pixels
};
// Width and height as the header tells them (either form); nullopt for an
// invalid Image.
std::optional<ImageSize> image_size(const Image& image);

// True when the Image is in the 32-byte form (its block holds at least 32
// bytes and its first 32-bit word is 7); its pixel data then starts at byte
// 32, else at byte 4.
bool image_has_long_header(const Image& image);

}  // namespace gfx
