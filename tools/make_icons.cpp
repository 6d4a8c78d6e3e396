// make_icons OUTDIR: draws the program's icon with the graphics layer on the
// Headless display at 48, 128 and 256 pixels and writes OUTDIR/SIZE.png
// (8-bit RGBA; the transparent key becomes fully transparent, every other
// pixel opaque). The output is the same on every run.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "gfx/screen.hpp"
#include "runtime/start.hpp"
#include "tools/pictures.hpp"

namespace {

bool png_write(const std::filesystem::path& path, const tools::Pixels& pixels) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(static_cast<std::size_t>(pixels.width) * 4);
    bool ok = png != nullptr && info != nullptr;
    // libpng reports its errors by longjmp; nothing with a destructor lives
    // between here and the calls that may jump.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.width), static_cast<png_uint_32>(pixels.height), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 9);
        png_write_info(png, info);
        for (std::int32_t y = 0; y < pixels.height; ++y) {
            for (std::int32_t x = 0; x < pixels.width; ++x) {
                const gfx::Color c = pixels.at(x, y);
                png_byte* p = &row[static_cast<std::size_t>(x) * 4];
                p[0] = static_cast<png_byte>(c >> 16);
                p[1] = static_cast<png_byte>(c >> 8);
                p[2] = static_cast<png_byte>(c);
                p[3] = gfx::is_transparent_key(c) ? 0 : 255;
                if (p[3] == 0) p[0] = p[1] = p[2] = 0;
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::filesystem::remove(path);
    return ok;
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
    for (const std::int32_t size : {48, 128, 256}) {
        const std::filesystem::path path = out / (std::to_string(size) + ".png");
        const tools::Pixels pixels = tools::picture_icon(size);
        if (pixels.data.empty() || !png_write(path, pixels)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
