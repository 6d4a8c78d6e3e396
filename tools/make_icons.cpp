// make_icons OUTDIR: draws the program's icon with the graphics layer on the
// Headless display and writes
//   OUTDIR/48.png, 128.png, 256.png   for the Debian package (8-bit RGBA);
//   OUTDIR/180.png                    the web page's icon for a phone's home
//                                     screen;
//   OUTDIR/192.png, 512.png           the web app's icons (its manifest);
//   OUTDIR/maskable-512.png           the web app's icon for launchers that
//                                     cut it to their shape;
//   OUTDIR/kelvorn-intro.ico          for the Windows program: 16, 24, 32, 48
//                                     and 64 pixels as 32-bit bitmaps, 256 as
//                                     a PNG, as Windows reads icons since Vista;
//   OUTDIR/favicon.ico                for the web page: 16, 32 and 48 pixels,
//                                     each a PNG, which every current browser
//                                     reads (a tenth of the bitmaps' size).
// The transparent key becomes fully transparent, every other pixel opaque.
// The output is the same on every run; kelvorn-intro.ico is checked in beside the
// Windows program's resources (intro/windows/).
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "gfx/screen.hpp"
#include "runtime/start.hpp"
#include "tools/pictures.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

void png_append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void png_no_flush(png_structp) {}

// Writes the pixels through libpng; false when libpng gave up. libpng reports
// its errors by longjmp to here, so nothing in this function lives across the
// jump but its arguments.
bool png_encode(png_structp png, png_infop info, const tools::Pixels& pixels, std::vector<png_byte>& row,
                Bytes& out) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, &out, png_append, png_no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.width), static_cast<png_uint_32>(pixels.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (std::int32_t y = 0; y < pixels.height; ++y) {
        for (std::int32_t x = 0; x < pixels.width; ++x) {
            const gfx::Color c = pixels.at(x, y);
            const bool clear = gfx::is_transparent_key(c);
            png_byte* p = &row[static_cast<std::size_t>(x) * 4];
            p[0] = clear ? 0 : static_cast<png_byte>(c >> 16);
            p[1] = clear ? 0 : static_cast<png_byte>(c >> 8);
            p[2] = clear ? 0 : static_cast<png_byte>(c);
            p[3] = clear ? 0 : 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

// The pixels as a PNG file's bytes; empty when libpng fails.
Bytes png_bytes(const tools::Pixels& pixels) {
    Bytes out;
    std::vector<png_byte> row(static_cast<std::size_t>(pixels.width) * 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool ok = png != nullptr && info != nullptr && png_encode(png, info, pixels, row, out);
    png_destroy_write_struct(&png, &info);
    if (!ok) out.clear();
    return out;
}

void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}

// An icon image as Windows keeps it in a .ico: a BITMAPINFOHEADER of twice
// the height, the 32-bit colour rows bottom-up (blue, green, red, alpha),
// then the 1-bit mask rows bottom-up, each padded to 4 bytes, 1 where
// transparent.
Bytes icon_bitmap(const tools::Pixels& pixels) {
    const std::uint32_t w = static_cast<std::uint32_t>(pixels.width), h = static_cast<std::uint32_t>(pixels.height);
    const std::uint32_t mask_pitch = (w + 31) / 32 * 4;
    Bytes out;
    put32(out, 40);
    put32(out, w);
    put32(out, 2 * h);
    put16(out, 1);   // planes
    put16(out, 32);  // bits a pixel
    put32(out, 0);   // uncompressed
    put32(out, w * h * 4 + mask_pitch * h);
    for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution and palette: none
    for (std::int32_t y = pixels.height - 1; y >= 0; --y) {
        for (std::int32_t x = 0; x < pixels.width; ++x) {
            const gfx::Color c = pixels.at(x, y);
            const bool clear = gfx::is_transparent_key(c);
            put32(out, clear ? 0u : (c & 0x00FFFFFFu) | 0xFF000000u);
        }
    }
    for (std::int32_t y = pixels.height - 1; y >= 0; --y) {
        Bytes row(mask_pitch, 0);
        for (std::int32_t x = 0; x < pixels.width; ++x) {
            if (gfx::is_transparent_key(pixels.at(x, y))) row[static_cast<std::size_t>(x / 8)] |= 0x80 >> (x % 8);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// The .ico: its directory, then each image; as PNG from `png_from` pixels up.
Bytes icon_file(const std::vector<tools::Pixels>& images, std::int32_t png_from) {
    std::vector<Bytes> bodies;
    for (const tools::Pixels& pixels : images) {
        bodies.push_back(pixels.width >= png_from ? png_bytes(pixels) : icon_bitmap(pixels));
        if (bodies.back().empty()) return {};
    }
    Bytes out;
    put16(out, 0);
    put16(out, 1);  // an icon, not a cursor
    put16(out, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<unsigned char>(images[i].width >= 256 ? 0 : images[i].width));
        out.push_back(static_cast<unsigned char>(images[i].height >= 256 ? 0 : images[i].height));
        out.push_back(0);  // colours: more than a palette holds
        out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(bodies[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(bodies[i].size());
    }
    for (const Bytes& body : bodies) out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool write_file(const std::filesystem::path& path, const Bytes& bytes) {
    if (bytes.empty()) return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (file) return true;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argc > 0 ? argv[0] : "make_icons");
        return 2;
    }
    runtime::runtime_start(argc, argv);
    const std::filesystem::path out = argv[1];
    std::error_code error;
    std::filesystem::create_directories(out, error);

    gfx::screen_request_backend("Headless");
    if (gfx::screen_open(640, 480, 32, 2, 0, 0) != gfx::Status::Ok) {
        std::fprintf(stderr, "cannot open the Headless screen: %s\n", gfx::screen_open_failure().c_str());
        return 1;
    }
    struct Png {
        std::string name;
        tools::Pixels pixels;
    };
    std::vector<Png> pngs;
    for (const std::int32_t size : {48, 128, 180, 192, 256, 512}) {
        pngs.push_back({std::to_string(size) + ".png", tools::picture_icon(size)});
    }
    pngs.push_back({"maskable-512.png", tools::picture_icon_maskable(512)});
    for (const Png& png : pngs) {
        const std::filesystem::path path = out / png.name;
        if (png.pixels.data.empty() || !write_file(path, png_bytes(png.pixels))) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    struct Ico {
        const char* name;
        std::vector<std::int32_t> sizes;
        std::int32_t png_from;
    };
    for (const Ico& wanted : {Ico{"kelvorn-intro.ico", {16, 24, 32, 48, 64, 256}, 256},
                              Ico{"favicon.ico", {16, 32, 48}, 0}}) {
        std::vector<tools::Pixels> images;
        for (const std::int32_t size : wanted.sizes) {
            images.push_back(tools::picture_icon(size));
            if (images.back().data.empty()) return 1;
        }
        const std::filesystem::path ico = out / wanted.name;
        if (!write_file(ico, icon_file(images, wanted.png_from))) {
            std::fprintf(stderr, "cannot write %s\n", ico.c_str());
            return 1;
        }
    }
    return 0;
}
