#include "gfx/bmp.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "gfx/pixels.hpp"
#include "gfx/target.hpp"
#include "gfx/image_layout.hpp"
#include "gfx/screen.hpp"
#include "gfx/screen_internal.hpp"

namespace gfx {
namespace {

constexpr std::size_t max_name_length = 259;
constexpr std::int64_t max_side = 32768;
// The most pixel storage a re-form may claim: 64 Mi pixels (8192 x 8192).
// Beyond it the claim is refused before anything changes, on every platform
// alike: a 54-byte file claiming 32768 x 32768 would otherwise cost 4 GiB of
// commit charge where the system commits a block in full (Windows), and does
// not fit a 32-bit address space at all (the browser build).
constexpr std::uint64_t max_re_formed_pixel_bytes = std::uint64_t{1} << 28;
constexpr std::int64_t file_header_size = 54;
constexpr std::int64_t mask_bytes = 12;
constexpr std::uint32_t compression_none = 0;
constexpr std::uint32_t compression_bit_fields = 3;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
using detail::read32;
void write32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool read_exact(std::FILE* f, void* into, std::size_t bytes) { return std::fread(into, 1, bytes, f) == bytes; }

// The length a dump claims is never trusted: the copy stops at the end of the
// Image's block, or of one screen page, whichever the destination is.
Status load_raw_dump(std::FILE* f, std::uint8_t first, Image* destination) {
    std::uint8_t header[7] = {first};
    const std::size_t header_size = first == 0xFD ? 7 : 5;
    // A header cut short leaves no length to copy by, so the file is refused.
    if (!read_exact(f, header + 1, header_size - 1)) return Status::FileIoError;
    const std::uint64_t length = first == 0xFD ? read16(header + 5) : read32(header + 1);

    std::uint8_t* start = nullptr;
    std::uint64_t room = 0;
    std::optional<detail::Surface> page;
    if (destination != nullptr) {
        start = destination->block.get();
        room = destination->size;
    } else {
        page = detail::make_current(nullptr);
        if (!page) return Status::IllegalCall;
        start = page->pixels;
        room = static_cast<std::uint64_t>(page->pitch) * static_cast<std::uint64_t>(page->height);
    }
    const std::size_t wanted = static_cast<std::size_t>(std::min(length, room));

    DisplayLock lock;
    // A dump shorter than its length is not an error: the bytes present count.
    const std::size_t copied = wanted == 0 ? 0 : std::fread(start, 1, wanted, f);
    if (page && copied > 0 && page->pitch > 0) {
        const auto last_row = static_cast<std::int32_t>((copied - 1) / static_cast<std::size_t>(page->pitch));
        detail::mark_rows_changed(*page, 0, last_row);
    }
    return Status::Ok;
}

std::int64_t padded_row_bytes(std::int64_t width, std::int32_t bit_count) {
    return (width * bit_count + 31) / 32 * 4;
}

// The bytes a row must offer to count as read: 1- and 4-bit rows are read
// up to their last pixel byte, the others as whole padded rows.
std::int64_t required_row_bytes(std::int64_t width, std::int32_t bit_count) {
    if (bit_count == 1) return (width + 7) / 8;
    if (bit_count == 4) return (width + 1) / 2;
    return padded_row_bytes(width, bit_count);
}

void convert_row(const std::uint8_t* row, std::int32_t bit_count, std::int32_t count, std::uint8_t* out,
                 const std::array<std::array<std::uint8_t, 3>, 256>& palette) {
    auto store = [&](std::int32_t x, Color c) { std::memcpy(out + 4 * static_cast<std::ptrdiff_t>(x), &c, 4); };
    auto from_palette = [&](std::int32_t x, std::uint8_t index) {
        const auto& e = palette[index];
        store(x, 0xFF000000u | (Color{e[0]} << 16) | (Color{e[1]} << 8) | Color{e[2]});
    };
    switch (bit_count) {
        case 1:
            for (std::int32_t x = 0; x < count; ++x) from_palette(x, (row[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        case 4:
            for (std::int32_t x = 0; x < count; ++x) from_palette(x, (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
            break;
        case 8:
            for (std::int32_t x = 0; x < count; ++x) from_palette(x, row[x]);
            break;
        case 24:
            for (std::int32_t x = 0; x < count; ++x) {
                const std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
                store(x, 0xFF000000u | (Color{p[2]} << 16) | (Color{p[1]} << 8) | Color{p[0]});
            }
            break;
        default:
            std::memcpy(out, row, 4 * static_cast<std::size_t>(count));
            break;
    }
}

// The header fields the loader uses, taken from the first 54 bytes, and
// what follows from them.
struct BmpHeader {
    std::uint32_t pixel_offset = 0;
    std::int64_t width = 0, height = 0;  // height as |H|
    bool top_down = false;
    std::uint16_t bit_count = 0;
    bool bit_fields = false;
    std::int64_t palette_start = 0, palette_count = 0;
};

// Reads the file and information headers (the 'B' already read) and refuses
// everything the loader cannot read sensibly, before anything has changed.
Status read_header(std::FILE* f, BmpHeader& h) {
    std::uint8_t raw[file_header_size];
    raw[0] = 'B';
    if (!read_exact(f, raw + 1, sizeof raw - 1) || raw[1] != 'M' || read32(raw + 14) != 40) {
        return Status::FileIoError;
    }
    h.pixel_offset = read32(raw + 10);
    const auto width = static_cast<std::int32_t>(read32(raw + 18));
    const auto height = static_cast<std::int32_t>(read32(raw + 22));
    h.bit_count = read16(raw + 28);
    const std::uint32_t compression = read32(raw + 30);
    if (h.bit_count == 15 || h.bit_count == 16) return Status::IllegalCall;

    const bool known_depth =
        h.bit_count == 1 || h.bit_count == 4 || h.bit_count == 8 || h.bit_count == 24 || h.bit_count == 32;
    h.bit_fields = compression == compression_bit_fields;
    if (!known_depth || (compression != compression_none && !h.bit_fields)) return Status::FileIoError;
    if (h.pixel_offset < file_header_size || width < 0) return Status::FileIoError;
    h.width = width;
    h.top_down = height < 0;
    h.height = h.top_down ? -static_cast<std::int64_t>(height) : height;
    if (h.width > max_side || h.height > max_side) return Status::FileIoError;

    // The masks of a bit-field file follow the information header; the
    // palette fills the rest of the room before the pixel data.
    h.palette_start = file_header_size + (h.bit_fields ? mask_bytes : 0);
    h.palette_count = h.pixel_offset > h.palette_start
                          ? (static_cast<std::int64_t>(h.pixel_offset) - h.palette_start) / 4
                          : 0;
    if (h.palette_count > 256) return Status::FileIoError;
    return Status::Ok;
}

// Writes the 32-byte header of a picture of `h`'s size into `image`, growing
// its storage first; false, and nothing changed, when the storage cannot be had.
bool re_form(Image& image, const BmpHeader& h) {
    const auto pitch = static_cast<std::uint64_t>((h.width * 4 + 15) / 16 * 16);
    const std::uint64_t pixel_bytes = static_cast<std::uint64_t>(h.height) * pitch;
    if (pixel_bytes > max_re_formed_pixel_bytes) return false;
    static_assert(detail::long_header_size + max_re_formed_pixel_bytes <= SIZE_MAX);
    if (!detail::image_reserve(image, static_cast<std::size_t>(detail::long_header_size + pixel_bytes))) return false;
    std::uint8_t* header = image.block.get();
    write32(header + 0, detail::long_header_type);
    write32(header + 4, 4);
    write32(header + 8, static_cast<std::uint32_t>(h.width));
    write32(header + 12, static_cast<std::uint32_t>(h.height));
    write32(header + 16, static_cast<std::uint32_t>(pitch));
    return true;
}

// Reads the pixel rows into `target`, cut to its size; FileIoError when the
// file ends before the last row.
Status read_rows(std::FILE* f, const BmpHeader& h, const detail::Surface& target,
                 const std::array<std::array<std::uint8_t, 3>, 256>& palette) {
    const std::int64_t row_bytes = padded_row_bytes(h.width, h.bit_count);
    const std::int64_t row_needed = required_row_bytes(h.width, h.bit_count);
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(row_bytes) + 1]);
    if (row == nullptr) return Status::FileIoError;
    const std::int64_t copy_width = std::min<std::int64_t>(h.width, target.width);
    const std::int64_t copy_height = std::min<std::int64_t>(h.height, target.height);
    for (std::int64_t i = 0; i < h.height; ++i) {
        const auto got = static_cast<std::int64_t>(std::fread(row.get(), 1, static_cast<std::size_t>(row_bytes), f));
        if (got < row_needed) return Status::FileIoError;
        const std::int64_t r = h.top_down ? i : h.height - 1 - i;
        if (r < copy_height) {
            convert_row(row.get(), h.bit_count, static_cast<std::int32_t>(copy_width),
                        target.row(static_cast<std::int32_t>(r)), palette);
        }
    }
    return Status::Ok;
}

Status load_bmp(std::FILE* f, Image* destination) {
    if (!detail::screen_is_open()) return Status::IllegalCall;
    BmpHeader h;
    if (const Status s = read_header(f, h); s != Status::Ok) return s;

    // An Image in any form but the 32-byte one is re-formed once the masks
    // and palette are in; the others must already take 4-byte pixels.
    const bool re_forming = destination != nullptr && !image_has_long_header(*destination);
    std::optional<detail::Surface> target;
    if (re_forming) {
        if (detail::screen_bytes_per_pixel() != 4) return Status::IllegalCall;
    } else {
        target = detail::make_current(destination);
        if (!target || target->bpp != 4) return Status::IllegalCall;
    }

    std::uint8_t masks[mask_bytes] = {};
    if (h.bit_fields && !read_exact(f, masks, sizeof masks)) return Status::FileIoError;
    std::uint8_t palette_bytes[256 * 4];
    if (!read_exact(f, palette_bytes, static_cast<std::size_t>(h.palette_count) * 4)) return Status::FileIoError;

    if (re_forming) {
        if (!re_form(*destination, h)) return Status::FileIoError;
        target = detail::make_current(destination);
        if (!target) return Status::FileIoError;
    }

    // Any other layout of a bit-field file would put the colours in the wrong
    // bytes, so only the usual red, green and blue masks are accepted.
    if (h.bit_fields &&
        (read32(masks) != 0x00FF0000u || read32(masks + 4) != 0x0000FF00u || read32(masks + 8) != 0x000000FFu)) {
        return Status::FileIoError;
    }

    // Up to three bytes may lie between the palette and the pixel data.
    const std::int64_t position = h.palette_start + h.palette_count * 4;
    for (std::int64_t gap = h.pixel_offset - position; gap > 0; --gap) {
        if (std::fgetc(f) == EOF) break;
    }

    DisplayLock lock;
    auto& palette = detail::palette_table();
    for (std::int64_t i = 0; i < h.palette_count; ++i) {
        const std::uint8_t* entry = palette_bytes + 4 * i;
        palette[static_cast<std::size_t>(i)] = {entry[2], entry[1], entry[0]};
    }
    const Status result = read_rows(f, h, *target, palette);
    if (destination == nullptr) detail::mark_rows_changed(*target, 0, target->height - 1);
    return result;
}

}  // namespace

Status image_load_bmp(std::string_view file_name, Image* destination) {
    if (destination == nullptr && !detail::screen_is_open()) return Status::IllegalCall;
    const std::string name(file_name.substr(0, max_name_length));
    File f(std::fopen(name.c_str(), "rb"));
    if (!f) return Status::FileNotFound;
    // A directory opens for reading on this platform but is no file.
    struct stat info {};
    if (fstat(fileno(f.get()), &info) == 0 && S_ISDIR(info.st_mode)) return Status::FileNotFound;
    const int first = std::fgetc(f.get());
    if (first == 'B') return load_bmp(f.get(), destination);
    if (first == 0xFD || first == 0xFE) return load_raw_dump(f.get(), static_cast<std::uint8_t>(first), destination);
    return Status::FileIoError;
}

}  // namespace gfx
