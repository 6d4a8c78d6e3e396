/*
 * Checks the image block from two sides: what image_create writes into it, and how far the drawing
 * primitives believe its header once that has been overwritten by hand. The creation tests read
 * the header and pixels back as raw bytes. The header tests start from a valid image, change its
 * first bytes, take a snapshot, run draw_everything and compare the block with the snapshot. They
 * use both header layouts: a packed 4-byte short form, and a 32-byte long form whose first word is
 * 7. Creation needs an open screen, so every test runs on the headless screen fixture.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/image.hpp"
#include "gfx/primitives.hpp"
#include "gfx/screen.hpp"
#include "support/headless_screen.hpp"

using namespace gfx;

namespace {

using ImageTest = HeadlessScreenTest;

// Stores one long-form field in the host's byte order. The cases below put 7 at offset 0, bytes a
// pixel at 4, width at 8, height at 12 and pitch, the bytes from one row to the next, at 16.
void write32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Depth is in bits and rounds up to whole bytes: 25 gives 4, 16 gives 2. Depth 0 gives 4 here.
// With flag_no_colour the colour passed in is ignored and default_fill is expected.
TEST_F(ImageTest, CreateWritesTheShortHeaderAndFillsEveryPixel) {
    struct Case {
        const char* name;
        std::int32_t width, height;
        Color colour;
        std::int32_t depth, flags;
        std::int32_t bpp;
        Color fill;  // the value each pixel must hold, in its low bpp bytes
    };
    const Case cases[] = {
        {"intro canvas, default colour", 641, 481, 0x12345678u, 0, flag_no_colour, 4, default_fill},
        {"given colour, alpha kept", 3, 2, 0x00ABCDEFu, 0, 0, 4, 0x00ABCDEFu},
        {"depth 32", 5, 1, 0x80FF0001u, 32, 0, 4, 0x80FF0001u},
        {"depth 24 would be 3 bytes; depth 25 rounds to 4", 2, 2, 0xA1B2C3D4u, 25, 0, 4, 0xA1B2C3D4u},
        {"depth 16 keeps the low 16 bits", 7, 3, 0xA1B2C3D4u, 16, 0, 2, 0xC3D4u},
        {"depth 8 keeps the low byte", 9, 4, 0xA1B2C3D4u, 8, 0, 1, 0xD4u},
        {"widest the header holds", 8191, 1, 0x01020304u, 0, 0, 4, 0x01020304u},
        {"tallest the header holds", 1, 65535, 0x01020304u, 0, 0, 4, 0x01020304u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image* image = image_create(c.width, c.height, c.colour, c.depth, c.flags);
        ASSERT_NE(image, nullptr);
        const auto bytes = image_bytes(*image);
        // Four header bytes, then rows with no padding: 641 x 481 at 4 bytes a pixel makes
        // 1,233,288 bytes.
        ASSERT_EQ(bytes.size(), 4u + static_cast<std::size_t>(c.width) * c.height * c.bpp);
        // The first header word holds bytes a pixel in its low 3 bits and the width in the 13
        // above. The height fills the next 16 bits.
        const std::uint16_t word = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
        EXPECT_EQ(word & 7, c.bpp);
        EXPECT_EQ(word >> 3, c.width);
        EXPECT_EQ(bytes[2] | (bytes[3] << 8), c.height);
        std::size_t wrong = 0;
        for (std::size_t at = 4; at < bytes.size(); at += static_cast<std::size_t>(c.bpp)) {
            // Starts at zero because the copy below may set only 1 or 2 of the 4 bytes; the rest
            // must not disturb the comparison.
            Color v = 0;
            std::memcpy(&v, &bytes[at], static_cast<std::size_t>(c.bpp));
            // Counting mismatches gives one failure per case instead of one per pixel.
            wrong += v != c.fill;
        }
        EXPECT_EQ(wrong, 0u);
        const auto size = image_size(*image);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        image_destroy(image);
    }
}

// Pins the byte layout with a worked value: 641 << 3 | 4 is 0x140C, stored low byte first, and 481
// is 0x01E1.
TEST_F(ImageTest, TheIntroCanvasHeaderBytes) {
    Image* image = image_create(641, 481, 0, 0, flag_no_colour);
    ASSERT_NE(image, nullptr);
    const auto bytes = image_bytes(*image);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<std::uint8_t>{0x0C, 0x14, 0xE1, 0x01}));
    image_destroy(image);
}

TEST_F(ImageTest, CreateRefusesBadArguments) {
    struct Case {
        const char* name;
        std::int32_t width, height, depth;
    };
    const Case cases[] = {
        {"width 0", 0, 10, 0},
        {"negative width", -5, 10, 0},
        {"height 0", 10, 0, 0},
        {"height -1", 10, -1, 0},
        {"depth 24: 3 bytes a pixel", 10, 10, 24},
        {"depth 40: 5 bytes a pixel", 10, 10, 40},
        {"depth 64: 8 bytes a pixel", 10, 10, 64},
        {"width 8192: over the 13-bit field", 8192, 1, 0},
        {"height 65536: over the 16-bit field", 1, 65536, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image* image = image_create(c.width, c.height, 0, c.depth, flag_no_colour);
        EXPECT_EQ(image, nullptr);
        // Null is expected here and accepted. If creation wrongly succeeds, this still frees the
        // image.
        image_destroy(image);
    }
}

TEST_F(ImageTest, CreateRefusesWithoutAScreen) {
    screen_close();
    EXPECT_EQ(image_create(10, 10, 0, 0, flag_no_colour), nullptr);
    image_destroy(nullptr);
}

// Draws with every primitive over and well beyond the area a header claims.
void draw_everything(Image* image) {
    for (int mode = 0; mode <= 1; ++mode) {
        // This point lies inside even the smallest non-empty geometry claimed below, 3 x 5 being
        // ruled out by neither coordinate in height, while the next one lies far beyond every
        // block used.
        draw_point(image, 3, 3, 0xFF0000FFu, 0, 0);
        draw_point(image, 9000, 60000, 0xFF0000FFu, 0, 0);
        draw_line(image, -100, -100, 9000, 70000, 0xFF00FF00u, 0xFFFF, 0);
        draw_line(image, 0, 5, 9000, 5, 0xFF00FF00u, 0xFFFF, 0);
        draw_line(image, 5, 0, 5, 70000, 0xFF00FF00u, 0xF0F0, 0);
        // Crosses all four edges, so it covers the whole claimed area if clipping works and runs
        // past the block if it does not.
        fill_box(image, -10, -10, 9000, 70000, 0xFFFF0000u, 0xFFFF, 0);
        draw_box(image, 0, 0, 8190, 65534, 0xFF00FFFFu, 0xFFFF, 0);
        draw_box(image, 1, 1, 2000, 2000, 0xFF00FFFFu, 0x00FF, 0);
        flood_fill(image, 2, 2, 0xFF123456u, 0xFF000000u, "", 0, 0);
        flood_fill(image, 2, 2, 0xFF123456u, 0xFF000000u, std::string(300, 'p'), 1, 0);
    }
}

TEST_F(ImageTest, PrimitivesDrawNothingOnAnImageWhoseHeaderDoesNotFit) {
    struct Case {
        const char* name;
        // The lambdas below capture nothing, so they convert to this plain function pointer.
        void (*corrupt)(std::uint8_t* block);
    };
    const Case cases[] = {
        {"short form claiming 8191 x 65535",
         [](std::uint8_t* b) { b[0] = 0xFC; b[1] = 0xFF; b[2] = 0xFF; b[3] = 0xFF; }},
        {"short form one row too tall", [](std::uint8_t* b) { b[2] = 17; b[3] = 0; }},
        {"short form one pixel too wide",
         [](std::uint8_t* b) { const int word = (17 << 3) | 4; b[0] = word & 0xFF; b[1] = word >> 8; }},
        {"long form, 1000 x 1000",
         [](std::uint8_t* b) { write32(b, 7); write32(b + 4, 4); write32(b + 8, 1000); write32(b + 12, 1000);
                               write32(b + 16, 4000); }},
        {"long form, pitch shorter than a row",
         [](std::uint8_t* b) { write32(b, 7); write32(b + 4, 4); write32(b + 8, 8); write32(b + 12, 4);
                               // A row of 8 pixels needs 32 bytes and the pitch is 16. The claimed
                               // 32 + 4 x 16 = 96 bytes would fit, so only the pitch can rule this
                               // header out.
                               write32(b + 16, 16); }},
        {"long form, 3 bytes a pixel",
         [](std::uint8_t* b) { write32(b, 7); write32(b + 4, 3); write32(b + 8, 4); write32(b + 12, 4);
                               // Rows of 12 bytes fit the pitch of 16 and the total fits the
                               // block, leaving the pixel size as the only reason to refuse.
                               write32(b + 16, 16); }},
        {"long form, negative width",
         [](std::uint8_t* b) { write32(b, 7); write32(b + 4, 4); write32(b + 8, 0xFFFFFFF0u); write32(b + 12, 4);
                               write32(b + 16, 64); }},
        {"long form, height x pitch wrapping 32 bits",
         [](std::uint8_t* b) { write32(b, 7); write32(b + 4, 4); write32(b + 8, 1); write32(b + 12, 0x10000001u);
                               // 0x10000001 x 16 is 0x100000010, which wraps to 16 in 32 bits and
                               // would seem to fit. The size check has to use wider arithmetic.
                               write32(b + 16, 16); }},
        {"long form, negative pitch",
         [](std::uint8_t* b) { write32(b, 7); write32(b + 4, 4); write32(b + 8, 1); write32(b + 12, 1);
                               // As a signed number this pitch is -16.
                               write32(b + 16, 0xFFFFFFF0u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image* image = image_create(16, 16, 0, 0, flag_no_colour);
        ASSERT_NE(image, nullptr);
        c.corrupt(image->block.get());
        const auto bytes = image_bytes(*image);
        // Taken after the header was changed, so only what the drawing calls write can make a
        // difference.
        const std::vector<std::uint8_t> before(bytes.begin(), bytes.end());
        draw_everything(image);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), before);
        image_destroy(image);
    }
}

TEST_F(ImageTest, AHeaderSmallerThanItsBlockKeepsDrawingInsideWhatItClaims) {
    struct Case {
        const char* name;
        std::size_t header, claimed_bytes;  // pixel data offset and height x pitch of the claimed geometry
        void (*shrink)(std::uint8_t* block);
    };
    const Case cases[] = {
        {"short form 4 x 4 on a 16 x 16 block", 4, 4 * 4 * 4,
         [](std::uint8_t* b) { const int word = (4 << 3) | 4; b[0] = word & 0xFF; b[1] = word >> 8; b[2] = 4; b[3] = 0; }},
        {"long form 3 x 5, pitch 16", 32, 5 * 16,
         [](std::uint8_t* b) { write32(b, 7); write32(b + 4, 4); write32(b + 8, 3); write32(b + 12, 5);
                               // Each row uses 12 of its 16 bytes. The 4 spare ones count as
                               // inside, making the permitted range bytes 32 to 111.
                               write32(b + 16, 16); }},
        {"first word 7 on a block too short for the long form: an empty short-form Image", 4, 0,
         [](std::uint8_t* b) { write32(b, 7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 1 x 1 for the last case: 8 bytes, shorter than a 32-byte header.
        const bool tiny = c.claimed_bytes == 0;
        Image* image = image_create(tiny ? 1 : 16, tiny ? 1 : 16, 0, 0, flag_no_colour);
        ASSERT_NE(image, nullptr);
        c.shrink(image->block.get());
        const auto bytes = image_bytes(*image);
        const std::vector<std::uint8_t> before(bytes.begin(), bytes.end());
        draw_everything(image);
        const std::vector<std::uint8_t> after(bytes.begin(), bytes.end());
        std::size_t changed_inside = 0, changed_outside = 0;
        for (std::size_t i = 0; i < after.size(); ++i) {
            // Header bytes count as outside, so a primitive that altered the header would fail
            // too.
            const bool inside = i >= c.header && i < c.header + c.claimed_bytes;
            (inside ? changed_inside : changed_outside) += after[i] != before[i];
        }
        EXPECT_EQ(changed_outside, 0u);
        // Without this, primitives that drew nothing at all would pass. The empty image has no
        // inside to change.
        if (c.claimed_bytes != 0) {
            EXPECT_GT(changed_inside, 0u);
        }
        image_destroy(image);
    }
}

}  // namespace
