// Pictures written as binary PPM (P6) files, which image viewers and
// ImageMagick open: a test's screenshots and the differences it found.
// The standard library only, so every test program can use it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test_support {

// Writes `width` x `height` pixels, 0x??RRGGBB (the top byte is not written),
// row after row from the top, to `path`, replacing it. False when the file
// could not be written whole; a part written is then left as it is.
inline bool write_ppm(const std::string& path, const std::vector<std::uint32_t>& pixels, int width, int height) {
    if (width < 0 || height < 0 || pixels.size() != static_cast<std::size_t>(width) * height) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fprintf(f, "P6\n%d %d\n255\n", width, height) > 0;
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; ok && y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            row[3 * x] = static_cast<unsigned char>(p >> 16);
            row[3 * x + 1] = static_cast<unsigned char>(p >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(p);
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}

}  // namespace test_support
