/*
 * Builds Images, works out their geometry from the header bytes, and owns how their blocks grow
 * and are freed. The target and source readers, and image_size through the latter, share one
 * private parser that picks the header form, extracts the fields and rejects geometry larger than
 * the block. Nothing is cached, so a header edited in place counts from the next call. New blocks
 * come from new[], grown ones from calloc, and the deleter stored with the block remembers which
 * release applies.
 */
#include "gfx/image.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include "gfx/pixels.hpp"
#include "gfx/image_layout.hpp"
#include "gfx/screen_internal.hpp"

namespace gfx {
namespace {

bool valid_pixel_size(std::int32_t bpp) { return bpp == 1 || bpp == 2 || bpp == 4; }

// The one place that decides whether a header's geometry fits the block.
std::optional<detail::ImageGeometry> checked(const Image& image, detail::ImageGeometry g) {
    // The sign tests must come first: a negative height or pitch cast to unsigned below would
    // become a huge number.
    if (!valid_pixel_size(g.bpp) || g.width < 0 || g.height < 0 || g.pitch < 0) return std::nullopt;
    // Widened to 64 bits because a long header can hold any width, and width * bpp could overflow
    // 32 bits.
    if (static_cast<std::int64_t>(g.width) * g.bpp > g.pitch) return std::nullopt;
    const auto needed = static_cast<std::uint64_t>(g.header) +
                        static_cast<std::uint64_t>(g.height) * static_cast<std::uint64_t>(g.pitch);
    if (needed > image.size) return std::nullopt;
    return g;
}

std::optional<detail::ImageGeometry> geometry(const Image& image, std::int32_t short_form_bpp,
                                              bool short_form_uses_own_bits) {
    if (image.block == nullptr) return std::nullopt;
    if (image_has_long_header(image)) {
        const std::uint8_t* h = image.block.get();
        detail::ImageGeometry g;
        g.bpp = static_cast<std::int32_t>(detail::read32(h + 4));
        g.width = static_cast<std::int32_t>(detail::read32(h + 8));
        g.height = static_cast<std::int32_t>(detail::read32(h + 12));
        g.pitch = static_cast<std::int32_t>(detail::read32(h + 16));
        g.header = detail::long_header_size;
        return checked(image, g);
    }
    if (image.size < detail::short_header_size) return std::nullopt;
    const std::uint8_t* h = image.block.get();
    const std::uint16_t word = static_cast<std::uint16_t>(h[0] | (h[1] << 8));
    detail::ImageGeometry g;
    g.width = word >> 3;
    g.height = h[2] | (h[3] << 8);
    const std::int32_t own = word & 7;
    // The fallback size serves targets, which ignore the stored bits, and sources whose bits are
    // 0. Stored values such as 3 are passed on and refused by checked.
    g.bpp = (short_form_uses_own_bits && own != 0) ? own : short_form_bpp;
    g.pitch = g.width * g.bpp;
    g.header = detail::short_header_size;
    return checked(image, g);
}

}  // namespace

Image* image_create(std::int32_t width, std::int32_t height, Color colour, std::int32_t depth,
                    std::int32_t flags) {
    // These limits also keep width * height, at most 8191 * 65535 = 536797185, inside the 32-bit
    // product passed to fill_span.
    if (!detail::screen_is_open() || width <= 0 || height <= 0 || width > 8191 || height > 65535) {
        return nullptr;
    }
    // Rounds bits up to whole bytes: 15 gives 2 and 32 gives 4, while 24 gives 3, which the next
    // line refuses.
    const std::int32_t bpp = depth > 0 ? (depth + 7) / 8 : detail::screen_bytes_per_pixel();
    if (!valid_pixel_size(bpp)) return nullptr;
    const Color fill = (flags & flag_no_colour) != 0 ? default_fill : colour;

    auto* image = new (std::nothrow) Image;
    if (image == nullptr) return nullptr;
    const std::size_t pitch = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
    image->size = detail::short_header_size + static_cast<std::size_t>(height) * pitch;
    image->block.reset(new (std::nothrow) std::uint8_t[image->size]);
    if (image->block == nullptr) {
        delete image;
        return nullptr;
    }
    // Width 32 at 4 bytes per pixel gives 32 * 8 + 4 = 260, stored as bytes 4, 1; geometry gets 32
    // back with >> 3 and 4 with & 7.
    const auto word = static_cast<std::uint16_t>((width << 3) | bpp);
    image->block[0] = static_cast<std::uint8_t>(word);
    image->block[1] = static_cast<std::uint8_t>(word >> 8);
    image->block[2] = static_cast<std::uint8_t>(height);
    image->block[3] = static_cast<std::uint8_t>(height >> 8);
    // Rows have no padding here, so the whole pixel area is one span.
    detail::fill_span(image->block.get() + detail::short_header_size, fill, width * height, bpp);
    return image;
}

void image_destroy(Image* image) { delete image; }

void ImageBlockRelease::operator()(std::uint8_t* block) noexcept {
    // Without the null test, a null block would match an empty zeroed_block.
    if (block != nullptr && block == zeroed_block) {
        zeroed_block = nullptr;
        std::free(block);
    } else {
        delete[] block;
    }
}

std::span<std::uint8_t> image_bytes(Image& image) { return {image.block.get(), image.size}; }
std::span<const std::uint8_t> image_bytes(const Image& image) { return {image.block.get(), image.size}; }

std::optional<ImageSize> image_size(const Image& image) {
    // The 4 matters only for a short header whose size bits are 0: its rows are then measured at 4
    // bytes per pixel, so the block must be large enough for that.
    const auto g = detail::image_source_geometry(image, 4);
    if (!g) return std::nullopt;
    return ImageSize{g->width, g->height};
}

bool image_has_long_header(const Image& image) {
    // The geometry asks this too, so every operation agrees on the form.
    return image.block != nullptr && image.size >= detail::long_header_size &&
           detail::read32(image.block.get()) == detail::long_header_type;
}

namespace detail {

std::optional<ImageGeometry> image_target_geometry(const Image& image, std::int32_t screen_bpp) {
    return geometry(image, screen_bpp, false);
}

std::optional<ImageGeometry> image_source_geometry(const Image& image, std::int32_t target_bpp) {
    return geometry(image, target_bpp, true);
}

bool image_reserve(Image& image, std::size_t bytes) {
    if (bytes <= image.size) return true;
    // calloc's large blocks come from the system already zero; where the
    // system commits them page by page on first write (Linux), a header that
    // claims a large picture costs only the rows the file really holds.
    auto* zeroed = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (zeroed == nullptr) return false;
    decltype(Image::block) grown(zeroed, ImageBlockRelease(zeroed));
    if (image.size != 0) std::memcpy(grown.get(), image.block.get(), image.size);
    // The move frees the old block with its old deleter, then takes over the new one. Pointers and
    // spans into the old block dangle from here on.
    image.block = std::move(grown);
    image.size = bytes;
    return true;
}

}  // namespace detail
}  // namespace gfx
