#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gfx/backends/canvas/canvas_backend.hpp"

namespace {

// The page's B, G, R, A bytes become the canvas's R, G, B, 255 for every
// width around the vector's four pixels, at every byte offset of both rows,
// with the bytes around the target row left as they were.
TEST(CanvasRgbaRow, SwapsRedAndBlueAndMakesOpaqueAtEveryWidthAndOffset) {
    constexpr std::uint8_t guard = 0xA5;
    constexpr int guard_bytes = 16, max_width = 37;
    std::mt19937 rng(1987u);
    std::vector<std::uint8_t> pool(4 * max_width + 16);
    for (auto& b : pool) b = static_cast<std::uint8_t>(rng());
    // Edge bytes where a sign or a shift would show: 0, 0x7F, 0x80, 0xFF.
    const std::uint8_t edges[] = {0x00, 0x7F, 0x80, 0xFF};
    for (std::size_t i = 0; i < 64; ++i) pool[i] = edges[(i * 7 + i / 4) % 4];

    std::string first_bad;
    long bad = 0;
    for (int width = 0; width <= max_width; ++width) {
        for (int in_offset = 0; in_offset < 16; ++in_offset) {
            for (int out_offset = 0; out_offset < 16; ++out_offset) {
                const std::uint8_t* in = pool.data() + in_offset;
                std::vector<std::uint8_t> out(2 * guard_bytes + 16 + 4 * max_width, guard);
                std::uint8_t* row = out.data() + guard_bytes + out_offset;
                gfx::detail::canvas_rgba_row(in, row, width);
                for (std::size_t b = 0; b < out.size(); ++b) {
                    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(b) - (guard_bytes + out_offset);
                    std::uint8_t want = guard;
                    if (at >= 0 && at < 4 * width) {
                        const int x = static_cast<int>(at / 4), c = static_cast<int>(at % 4);
                        want = c == 3 ? 0xFF : in[4 * x + 2 - c];
                    }
                    if (out[b] != want && bad++ == 0) {
                        first_bad = "width " + std::to_string(width) + " offsets " + std::to_string(in_offset) +
                                    "/" + std::to_string(out_offset) + " byte " + std::to_string(at) + ": got " +
                                    std::to_string(out[b]) + " want " + std::to_string(want);
                    }
                }
            }
        }
    }
    EXPECT_EQ(bad, 0) << first_bad;
}

}  // namespace
