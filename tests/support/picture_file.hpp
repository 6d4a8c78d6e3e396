// Pictures for tests that compare a screenshot with what a program drew: a
// BMP file read through the graphics layer (on a Headless screen of its own,
// so no other screen may be open), and screenshots written for a person.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/bmp.hpp"
#include "gfx/image.hpp"
#include "gfx/screen.hpp"
#include "tests/support/ppm.hpp"

namespace test_support {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0x00RRGGBB, row by row
    std::vector<bool> key;           // the transparent key, which blits skip

    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }
};

// The picture as image_load_bmp gives it; empty when it cannot be loaded.
inline Picture picture_load_bmp(const std::filesystem::path& file) {
    Picture picture;
    gfx::screen_request_backend("Headless");
    if (gfx::screen_open(640, 480, 32, 1, 0, 0) != gfx::Status::Ok) return picture;
    gfx::Image* image = gfx::image_create(1, 1, 0, 0, gfx::flag_no_colour);
    if (gfx::image_load_bmp(file.string(), image) == gfx::Status::Ok && gfx::image_has_long_header(*image)) {
        const auto bytes = gfx::image_bytes(*image);
        std::uint32_t header[5];
        std::memcpy(header, bytes.data(), sizeof header);  // type, bpp, width, height, pitch
        picture.width = static_cast<int>(header[2]);
        picture.height = static_cast<int>(header[3]);
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                std::uint32_t c = 0;
                std::memcpy(&c, bytes.data() + 32 + static_cast<std::size_t>(y) * header[4] + x * 4u, 4);
                picture.rgb.push_back(c & 0x00FFFFFFu);
                picture.key.push_back(gfx::is_transparent_key(c));
            }
        }
    }
    gfx::image_destroy(image);
    gfx::screen_close();
    gfx::screen_request_backend("");
    return picture;
}

// Writes 0x00RRGGBB pixels as TempDir()/NAME.ppm and says where.
inline void save_ppm(const std::vector<std::uint32_t>& pixels, int w, int h, const std::string& name) {
    const std::string path = ::testing::TempDir() + name + ".ppm";
    if (write_ppm(path, pixels, w, h)) std::fprintf(stderr, "screenshot written to %s\n", path.c_str());
}

}  // namespace test_support
