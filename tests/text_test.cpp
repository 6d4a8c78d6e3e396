// draw_text with the built-in font and with Font images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gfx/backends/headless/headless_backend.hpp"
#include "gfx/blit.hpp"
#include "gfx/image_layout.hpp"
#include "gfx/font_builtin.hpp"
#include "gfx/image.hpp"
#include "gfx/screen.hpp"
#include "gfx/screen_internal.hpp"
#include "gfx/target.hpp"
#include "gfx/text.hpp"
#include "tests/support/headless_screen.hpp"

namespace {

using gfx::BlitMode;
using gfx::Color;
using gfx::Image;
using gfx::Status;
using Bytes = std::vector<std::uint8_t>;

// Differs from the inks used with it below, so a pixel that still has this value counts as
// untouched.
constexpr Color background = 0xFF102030u;

class Text : public HeadlessScreenTest {
protected:
    void SetUp() override {
        HeadlessScreenTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so the failure must be
        // checked here before the screen is used.
        if (HasFatalFailure()) return;
        // The first number is the page drawn on, the second the page shown; each test starts with
        // both at 0.
        gfx::screen_set_pages(0, 0);
    }
};

struct ImageDeleter {
    void operator()(Image* image) const { gfx::image_destroy(image); }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;

ImagePtr canvas(std::int32_t width, std::int32_t height, Color fill = background) {
    return ImagePtr(gfx::image_create(width, height, fill, 0, 0));
}

// Copies the raw storage, header included, so a test can damage the copy and keep the original
// intact.
ImagePtr copy_of(const Image& image) {
    ImagePtr out(new Image);
    out->size = image.size;
    out->block = std::make_unique<std::uint8_t[]>(image.size);
    std::memcpy(out->block.get(), image.block.get(), image.size);
    return out;
}

Bytes bytes_of(const Image& image) { return Bytes(image.block.get(), image.block.get() + image.size); }

// Finds the pixel as header + y * pitch + 4 * x, with the geometry taken from the Image itself, so
// it works for both header forms. The Image must be valid with 4-byte pixels and the point inside
// it, as nothing is checked here.
Color pixel(const Image& image, std::int32_t x, std::int32_t y) {
    const auto g = gfx::detail::image_source_geometry(image, 4);
    Color c = 0;
    // The storage is plain bytes, so memcpy reads the colour without relying on alignment.
    std::memcpy(&c, image.block.get() + g->header + static_cast<std::ptrdiff_t>(y) * g->pitch + 4 * x, 4);
    return c;
}

void set(Image& image, std::int32_t x, std::int32_t y, Color c) {
    const auto g = gfx::detail::image_source_geometry(image, 4);
    std::memcpy(image.block.get() + g->header + static_cast<std::ptrdiff_t>(y) * g->pitch + 4 * x, &c, 4);
}

// What the built-in font must leave on a `width` x `height` Image filled with
// the background: the definition, pixel by pixel, clipped to the Image.
std::vector<Color> builtin_reference(std::int32_t width, std::int32_t height, std::int64_t x, std::int64_t y,
                                     const std::string& text, Color colour) {
    std::vector<Color> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), background);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Eight bytes per glyph, one per row. The cast to unsigned char matters: code 0xDB as a
        // signed char would be negative and index before the table.
        const std::uint8_t* glyph = gfx::detail::builtin_font + 8 * static_cast<unsigned char>(text[i]);
        for (std::int64_t r = 0; r < 8; ++r) {
            for (std::int64_t k = 0; k < 8; ++k) {
                const std::int64_t px = x + 8 * static_cast<std::int64_t>(i) + k, py = y + r;
                // Bit 0 is the leftmost column. The position is tested in 64 bits before it
                // becomes an index, so far-off text just leaves no ink.
                if (((glyph[r] >> k) & 1) && px >= 0 && px < width && py >= 0 && py < height) {
                    out[static_cast<std::size_t>(py * width + px)] = colour;
                }
            }
        }
    }
    return out;
}

::testing::AssertionResult image_equals(const Image& image, const std::vector<Color>& want, std::int32_t width,
                                        std::int32_t height) {
    // Stops at the first wrong pixel, so a misplaced glyph gives one readable message instead of
    // hundreds.
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const Color got = pixel(image, x, y), expected = want[static_cast<std::size_t>(y * width + x)];
            if (got != expected) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d) is 0x%08X, expected 0x%08X", x, y,
                              static_cast<unsigned>(got), static_cast<unsigned>(expected));
                return ::testing::AssertionFailure() << text;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// --- Built-in font -----------------------------------------------------------

struct BuiltinCase {
    const char* name;
    std::int32_t width, height;  // of the target Image
    float x, y;
    // Written out by hand rather than computed, so the rounding of x and y is itself under test.
    std::int64_t expect_x, expect_y;  // where the first cell must land
    std::string text;
};

// The standard fixes the output of mt19937, so a seed gives the same text everywhere. The codes
// cover the full byte range, 0 included.
std::string long_text(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(rng() & 0xFF);
    return s;
}

TEST_F(Text, BuiltinFontPlacesAndClipsEveryCell) {
    // Halves round away from zero: 10.5 gives 11 and -0.5 gives -1. In the last-5-visible case x
    // is -79960, so character 9995 starts at 0 and five cells fill the 40 columns. A coordinate of
    // -3.0e9 is expected to stop at INT32_MIN instead of wrapping round into view. Literals such
    // as "\xDB" "A" are split because the hex escape would otherwise swallow the A.
    const BuiltinCase cases[] = {
        {"inside", 64, 24, 3, 5, 3, 5, "AbC"},
        {"x 636 on a 640-wide target: first cell's columns 0-3 only", 640, 16, 636, 0, 636, 0, "\xDB\xDB\xDB"},
        {"x -3: first cell's columns 3-7 at 0-4", 40, 16, -3, 2, -3, 2, "\xDBW"},
        {"x 10.5 rounds to 11", 40, 16, 10.5f, 0, 11, 0, "A"},
        {"x -0.5 rounds to -1", 40, 16, -0.5f, 0, -1, 0, "AA"},
        {"x 0.4 rounds to 0, y 2.5 to 3", 40, 16, 0.4f, 2.5f, 0, 3, "A"},
        {"cut at the top", 40, 16, 0, -5, 0, -5, "\xDB" "A"},
        {"cut at the bottom", 40, 16, 0, 12, 0, 12, "\xDB" "A"},
        {"wholly above", 40, 16, 0, -8, 0, -8, "\xDB"},
        {"wholly below", 40, 16, 0, 16, 0, 16, "\xDB"},
        {"wholly right", 40, 16, 40, 0, 40, 0, "\xDB"},
        {"wholly left", 40, 16, -16, 0, -16, 0, "\xDB\xDB"},
        {"10,000 characters, the last 5 visible", 40, 16, -8.0f * 9995, 4, -8 * 9995, 4, long_text(10000, 1)},
        {"10,000 characters, the first 5 visible", 40, 16, 0, 4, 0, 4, long_text(10000, 2)},
        {"10,000 characters from -7 on, all codes", 640, 16, -7, 1, -7, 1, long_text(10000, 3)},
        {"line codes are glyphs", 64, 16, 0, 0, 0, 0, "\n\r\t\x08"},
        {"far left, huge coordinate", 40, 16, -3.0e9f, 0, INT32_MIN, 0, "\xDB\xDB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image = canvas(c.width, c.height);
        const Color ink = 0xFF7F7FD7u;
        EXPECT_EQ(gfx::draw_text(image.get(), c.x, c.y, gfx::coord_absolute, c.text, ink, nullptr, BlitMode::Transparent),
                  Status::Ok);
        // The reference starts from a clean background, so stray pixels outside the glyphs fail as
        // surely as missing ones.
        EXPECT_TRUE(image_equals(*image, builtin_reference(c.width, c.height, c.expect_x, c.expect_y, c.text, ink),
                                 c.width, c.height));
    }
}

// Checks the clipping with literal columns, without builtin_reference, so a mistake shared by the
// code and the reference would still show.
TEST_F(Text, BuiltinFontEdgeColumnsAsStated) {
    ImagePtr image = canvas(640, 8);
    ASSERT_EQ(gfx::draw_text(image.get(), 636, 0, gfx::coord_absolute, "\xDB\xDB", 0xFFFFFFFFu, nullptr, BlitMode::Copy), Status::Ok);
    // The first cell covers 636 to 643, of which 636 to 639 fit; the second starts at 644, off the
    // Image.
    for (std::int32_t x = 630; x < 640; ++x) EXPECT_EQ(pixel(*image, x, 3), x >= 636 ? 0xFFFFFFFFu : background) << x;

    ImagePtr left = canvas(16, 8);
    ASSERT_EQ(gfx::draw_text(left.get(), -3, 0, gfx::coord_absolute, "\xDB", 0xFFFFFFFFu, nullptr, BlitMode::Copy), Status::Ok);
    // From x = -3 the cell's columns 3 to 7 land on 0 to 4, and 5 onwards stays background.
    for (std::int32_t x = 0; x < 8; ++x) EXPECT_EQ(pixel(*left, x, 7), x <= 4 ? 0xFFFFFFFFu : background) << x;
}

TEST_F(Text, BlankCodesMoveThePenAndTheFullBlockFillsItsCell) {
    const struct {
        const char* name;
        std::string text;
        std::int32_t ink_pixels;
    } cases[] = {{"code 0", std::string(1, '\0'), 0},
                 {"code 32", " ", 0},
                 {"code 255", "\xFF", 0},
                 {"code 219", "\xDB", 64},
                 {"0, 32, 255 then 219: the block lands in the fourth cell", std::string("\0 \xFF\xDB", 4), 64}};
    // The explicit length in the last case matters: without it the string would end at its leading
    // zero byte.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image = canvas(40, 8);
        ASSERT_EQ(gfx::draw_text(image.get(), 0, 0, gfx::coord_absolute, c.text, 0xFFFFFFFFu, nullptr, BlitMode::Copy), Status::Ok);
        std::int32_t ink = 0, ink_in_last_cell = 0;
        // For the four-character text this is 8 * 3 = 24, so the block has to cover columns 24 to
        // 31.
        const std::int32_t last_cell = 8 * (static_cast<std::int32_t>(c.text.size()) - 1);
        for (std::int32_t y = 0; y < 8; ++y) {
            for (std::int32_t x = 0; x < 40; ++x) {
                const bool set = pixel(*image, x, y) == 0xFFFFFFFFu;
                ink += set;
                ink_in_last_cell += set && x >= last_cell && x < last_cell + 8;
            }
        }
        EXPECT_EQ(ink, c.ink_pixels);
        // Equal totals mean no ink lies outside the last cell, so the blank codes before it moved
        // the pen by 8 each and drew nothing.
        EXPECT_EQ(ink_in_last_cell, c.ink_pixels);
    }
}

TEST_F(Text, TheSecondColourWinsWhereBothGlyphsHaveInkAndClearBitsKeepTheTarget) {
    ImagePtr image = canvas(16, 8);
    // The second colour has alpha 0, so this also shows that even Copy text is stored as given and
    // not blended by its alpha.
    const Color first = 0xFFFF0000u, second = 0x0000FF00u;
    ASSERT_EQ(gfx::draw_text(image.get(), 0, 0, gfx::coord_absolute, "AO", first, nullptr, BlitMode::Copy), Status::Ok);
    ASSERT_EQ(gfx::draw_text(image.get(), 0, 0, gfx::coord_absolute, "VQ", second, nullptr, BlitMode::Copy), Status::Ok);
    const auto a = builtin_reference(16, 8, 0, 0, "AO", first);
    const auto b = builtin_reference(16, 8, 0, 0, "VQ", second);
    std::int32_t both = 0, only_first = 0;
    for (std::int32_t y = 0; y < 8; ++y) {
        for (std::int32_t x = 0; x < 16; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * 16 + x);
            // The second text wins where it has ink; elsewhere the first one's ink must survive,
            // since clear glyph bits leave the target alone.
            const Color want = b[i] != background ? second : a[i] != background ? first : background;
            EXPECT_EQ(pixel(*image, x, y), want) << x << ", " << y;
            both += a[i] != background && b[i] != background;
            only_first += a[i] != background && b[i] == background;
        }
    }
    // Makes sure that the chosen letters really overlap in some pixels and differ in others;
    // otherwise the loop would prove nothing.
    EXPECT_GT(both, 0);
    EXPECT_GT(only_first, 0);
}

// The full block inks its whole cell, so each of the 64 pixels must hold the stored value bit for
// bit, alpha included. With the no-colour flag the passed colour is ignored in favour of white.
TEST_F(Text, StoresTheColourExactlyOrTheForeground) {
    const struct {
        const char* name;
        Color colour;
        std::int32_t flags;
        Color stored;
    } cases[] = {{"light blue", 0xFF7F7FD7u, gfx::coord_absolute, 0xFF7F7FD7u},
                 {"alpha 0 kept", 0x00123456u, gfx::coord_absolute, 0x00123456u},
                 {"magenta key is ink too", 0xFFFF00FFu, gfx::coord_absolute, 0xFFFF00FFu},
                 {"flag bit 31: the foreground", 0x12345678u, gfx::coord_absolute | gfx::flag_no_colour, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image = canvas(8, 8);
        ASSERT_EQ(gfx::draw_text(image.get(), 0, 0, c.flags, "\xDB", c.colour, nullptr, BlitMode::Copy), Status::Ok);
        for (std::int32_t i = 0; i < 64; ++i) EXPECT_EQ(pixel(*image, i % 8, i / 8), c.stored) << i;
    }
}

TEST_F(Text, LinesEightPixelsApartTouchWithoutOverlapping) {
    ImagePtr image = canvas(8, 24);
    ASSERT_EQ(gfx::draw_text(image.get(), 0, 4, gfx::coord_absolute, "\xDB", 0xFF0000FFu, nullptr, BlitMode::Copy), Status::Ok);
    ASSERT_EQ(gfx::draw_text(image.get(), 0, 12, gfx::coord_absolute, "\xDB", 0xFF00FF00u, nullptr, BlitMode::Copy), Status::Ok);
    for (std::int32_t y = 0; y < 24; ++y) {
        // The first block fills rows 4 to 11 and the second 12 to 19, leaving neither a gap nor a
        // row of the wrong colour.
        const Color want = y < 4 ? background : y < 12 ? 0xFF0000FFu : y < 20 ? 0xFF00FF00u : background;
        EXPECT_EQ(pixel(*image, 3, y), want) << y;
    }
}

TEST_F(Text, CoordinateModesAndTheLastPoint) {
    ImagePtr image = canvas(64, 32);
    ImagePtr reference = canvas(64, 32);
    // Mode 2 adds the last point; the last point becomes the position.
    ASSERT_EQ(gfx::draw_text(image.get(), 10, 4, gfx::coord_absolute, "A", 0xFFFFFFFFu, nullptr, BlitMode::Copy), Status::Ok);
    // From the point (10, 4) the offset (8, 8) leads to (18, 12), and the next call, in mode 3, to
    // (26, 20). The reference draws at those positions directly. The three relative draws come
    // first and in a row, so no reference draw can shift the last point between them.
    ASSERT_EQ(gfx::draw_text(image.get(), 8, 8, 2, "B", 0xFFFFFFFFu, nullptr, BlitMode::Copy), Status::Ok);
    ASSERT_EQ(gfx::draw_text(image.get(), 8, 8, 3, "C", 0xFFFFFFFFu, nullptr, BlitMode::Copy), Status::Ok);
    ASSERT_EQ(gfx::draw_text(reference.get(), 10, 4, gfx::coord_absolute, "A", 0xFFFFFFFFu, nullptr, BlitMode::Copy), Status::Ok);
    ASSERT_EQ(gfx::draw_text(reference.get(), 18, 12, gfx::coord_absolute, "B", 0xFFFFFFFFu, nullptr, BlitMode::Copy), Status::Ok);
    ASSERT_EQ(gfx::draw_text(reference.get(), 26, 20, 1, "C", 0xFFFFFFFFu, nullptr, BlitMode::Copy), Status::Ok);
    EXPECT_EQ(bytes_of(*image), bytes_of(*reference));
}

TEST_F(Text, ResultsWithoutTextScreenOrValidTarget) {
    ImagePtr image = canvas(16, 8);
    const Bytes before = bytes_of(*image);
    // A string_view without data is an error, while the empty literal on the next call has a valid
    // pointer and zero length and is accepted.
    EXPECT_EQ(gfx::draw_text(image.get(), 0, 0, gfx::coord_absolute, std::string_view(), 0xFFFFFFFFu, nullptr, BlitMode::Copy),
              Status::IllegalCall);
    EXPECT_EQ(gfx::draw_text(image.get(), 0, 0, gfx::coord_absolute, "", 0xFFFFFFFFu, nullptr, BlitMode::Copy), Status::Ok);

    ImagePtr broken = copy_of(*image);
    // The header now disagrees with the storage size. The call must notice this before writing,
    // which the byte comparison below confirms.
    broken->block[2] = 0xFF;  // a height the storage cannot hold
    const Bytes broken_before = bytes_of(*broken);
    EXPECT_EQ(gfx::draw_text(broken.get(), 0, 0, gfx::coord_absolute, "A", 0xFFFFFFFFu, nullptr, BlitMode::Copy),
              Status::IllegalCall);
    EXPECT_EQ(bytes_of(*broken), broken_before);

    // With the screen closed, drawing is accepted but has no effect, even on an Image. Text
    // without data still fails, so that is checked before the screen.
    gfx::screen_close();
    EXPECT_EQ(gfx::draw_text(image.get(), 0, 0, gfx::coord_absolute, "A", 0xFFFFFFFFu, nullptr, BlitMode::Copy), Status::Ok);
    EXPECT_EQ(gfx::draw_text(nullptr, 0, 0, gfx::coord_absolute, "A", 0xFFFFFFFFu, nullptr, BlitMode::Copy), Status::Ok);
    EXPECT_EQ(gfx::draw_text(image.get(), 0, 0, gfx::coord_absolute, std::string_view(), 0xFFFFFFFFu, nullptr, BlitMode::Copy),
              Status::IllegalCall);
    EXPECT_EQ(bytes_of(*image), before);
}

// --- The screen --------------------------------------------------------------

std::vector<Color> monitor_rows(std::int32_t first, std::int32_t count) {
    // Works on a snapshot of the monitor and returns a copy of the rows, so results taken before
    // and after a draw can be compared.
    const gfx::HeadlessMonitor m = gfx::headless_monitor();
    return std::vector<Color>(m.pixels.begin() + first * m.width, m.pixels.begin() + (first + count) * m.width);
}

TEST_F(Text, OnTheVisiblePageTheRowsReachTheMonitorAndOnAHiddenPageNot) {
    const Color ink = 0xFFFFFFFFu;
    // Lets the update thread show the page first, so that the rows saved next are settled.
    ASSERT_TRUE(gfx::headless_wait_cycles(2));
    const std::vector<Color> before = monitor_rows(200, 8);

    // Work page 1 while page 0 is visible: nothing reaches the monitor.
    gfx::screen_set_pages(1, 0);
    ASSERT_EQ(gfx::draw_text(nullptr, 100, 200, gfx::coord_absolute, "\xDB\xDB", ink, nullptr, BlitMode::Copy), Status::Ok);
    const auto page1 = gfx::detail::screen_page_surface(1);
    Color drawn = 0;
    // Point (104, 203) lies inside the first block, which covers columns 100 to 107 and rows 200
    // to 207. This proves that the text did reach the hidden page, so an unchanged monitor means
    // something.
    std::memcpy(&drawn, page1->row(203) + 4 * 104, 4);
    EXPECT_EQ(drawn, ink);
    ASSERT_TRUE(gfx::headless_wait_cycles(3));
    EXPECT_EQ(monitor_rows(200, 8), before);

    // Drawing onto the visible page sets the flags of its rows.
    gfx::screen_set_pages(0, 0);
    // Lets the page switch settle before the text is drawn, so updates still pending from the
    // switch are not mistaken for the effect of the draw.
    ASSERT_TRUE(gfx::headless_wait_cycles(3));
    const auto page0 = gfx::detail::screen_page_surface(0);
    {
        gfx::DisplayLock lock;  // the update thread must not see the rows before the text
        ASSERT_EQ(gfx::draw_text(nullptr, 100, 200, gfx::coord_absolute, "\xDB\xDB", ink, nullptr, BlitMode::Copy), Status::Ok);
    }
    ASSERT_TRUE(gfx::headless_wait_cycles(3));
    const std::vector<Color> after = monitor_rows(200, 8);
    for (std::int32_t y = 0; y < 8; ++y) {
        for (std::int32_t x = 0; x < 640; ++x) {
            Color page_pixel;
            std::memcpy(&page_pixel, page0->row(200 + y) + 4 * x, 4);
            // Compares only the colour channels; the top byte is left out on both sides.
            EXPECT_EQ(after[static_cast<std::size_t>(y * 640 + x)] & 0xFFFFFF, page_pixel & 0xFFFFFF);
        }
        // Column 108 starts the second block. Without this check, a page and a monitor that were
        // both empty would pass the comparison above.
        EXPECT_EQ(after[static_cast<std::size_t>(y * 640 + 108)] & 0xFFFFFF, 0xFFFFFFu);
    }
}

// --- Font images ---------------------------------------------------------------

struct FontSpec {
    // The defaults describe a font of 96 glyphs, codes 32 to 127, each 8 wide: 768 of the 864
    // columns are used. Row 0 holds the table, which leaves 17 glyph rows of the 18.
    std::int32_t width = 864, height = 18;
    bool long_form = false;
    std::uint8_t version = 0, first = 32, last = 127;
    std::vector<std::uint8_t> widths = std::vector<std::uint8_t>(96, 8);
    std::uint32_t seed = 1;
};

// Glyph pixels are random, about one in four the transparent key.
ImagePtr make_font(const FontSpec& f) {
    ImagePtr image;
    if (f.long_form) {
        image.reset(new Image);
        // Rounds the row length up to a multiple of 16 bytes: 864 * 4 = 3456 already is one and
        // stays.
        const std::uint32_t pitch = static_cast<std::uint32_t>((f.width * 4 + 15) / 16 * 16);
        image->size = 32 + static_cast<std::size_t>(f.height) * pitch;
        image->block = std::make_unique<std::uint8_t[]>(image->size);
        // Five words: 7, the bytes per pixel, width, height and pitch. They fill 20 of the 32
        // header bytes; make_unique has zeroed the rest.
        const std::uint32_t header[5] = {7, 4, static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height), pitch};
        std::memcpy(image->block.get(), header, sizeof header);
    } else {
        image = canvas(f.width, f.height);
    }
    std::mt19937 rng(f.seed);
    // Starts at row 1, as row 0 is not glyph data but carries the font's table.
    for (std::int32_t y = 1; y < f.height; ++y) {
        // The key is written with alpha 0x80 instead of the usual 0xFF, so a match that included
        // alpha would miss it and fail the comparison with blit.
        for (std::int32_t x = 0; x < f.width; ++x) set(*image, x, y, rng() % 4 == 0 ? 0x80FF00FFu : rng());
    }
    const auto g = gfx::detail::image_source_geometry(*image, 4);
    // The table lies over the first pixels of row 0, right after the Image header: version, first
    // code, last code, then one width byte per glyph. The width of the Image must leave room for
    // it.
    std::uint8_t* header = image->block.get() + g->header;
    header[0] = f.version;
    header[1] = f.first;
    header[2] = f.last;
    std::memcpy(header + 3, f.widths.data(), f.widths.size());
    return image;
}

// The glyph rectangles of `text` blitted one by one with the blit operation,
// at positions worked out here from the font's table.
void font_reference(Image* target, std::int64_t x, std::int64_t y, const std::string& text, const FontSpec& f,
                    const Image* font, BlitMode mode, Color colour) {
    // A font may store its range in reverse; the widths still begin with the lower code.
    const std::int32_t lo = std::min(f.first, f.last), hi = std::max(f.first, f.last);
    std::int64_t pen = x;
    for (unsigned char ch : text) {
        if (ch < lo || ch > hi) {
            // A code without a glyph draws nothing but moves the pen by the glyph height, 17 for
            // the default font.
            pen += f.height - 1;
            continue;
        }
        std::int32_t start = 0;
        // A glyph's columns begin after the widths of those before it: with the default font 'A'
        // is glyph 33, so 33 * 8 = 264.
        for (std::int32_t c = lo; c < ch; ++c) start += f.widths[static_cast<std::size_t>(c - lo)];
        const std::int32_t w = f.widths[static_cast<std::size_t>(ch - lo)];
        // With width 0 the last source column would lie before the first, so there is nothing to
        // blit.
        if (w > 0) {
            // Source corners are inclusive, and the rows run from 1 to skip the table. Leaving the
            // clipping to blit means that the text code is held to the same edges as any other
            // Image. The pen stays small enough here for float to hold it exactly.
            ASSERT_EQ(gfx::blit(target, static_cast<float>(pen), static_cast<float>(y), font, start, 1,
                                start + w - 1, f.height - 1, 0, mode, static_cast<std::int32_t>(colour)),
                      Status::Ok);
        }
        pen += w;
    }
}

struct FontCase {
    const char* name;
    FontSpec font;
    std::int32_t width, height;  // target
    float x, y;
    std::string text;
    BlitMode mode = BlitMode::Transparent;
    // For a font Image this is not an ink: it goes to blit as the mode's parameter, such as 66 for
    // Blend.
    Color colour = 0;
};

FontSpec varied_font(bool long_form, std::uint32_t seed) {
    FontSpec f;
    f.width = 300;
    f.height = 12;
    f.long_form = long_form;
    f.first = 'A';
    f.last = 'Z';
    f.seed = seed;
    f.widths.clear();
    // Widths run from 1 to 13, except for 0 at E and 40 at W. For 'A', 65 * 7 % 13 is 0, so it is
    // 1 wide. The 26 glyphs take 207 of the 300 columns.
    for (int c = 'A'; c <= 'Z'; ++c) f.widths.push_back(static_cast<std::uint8_t>(c == 'E' ? 0 : c == 'W' ? 40 : (c * 7) % 13 + 1));
    return f;
}

TEST_F(Text, FontImagePlacesClipsAndAdvancesLikeBlitsOfItsGlyphs) {
    FontSpec long_form;
    long_form.long_form = true;
    FontSpec swapped;
    // Only the two codes change places; the width table stays, so the result must match the font
    // in normal order.
    swapped.first = 127;
    swapped.last = 32;
    FontSpec narrow_target = varied_font(true, 7);
    // With codes outside the range, the advances 8 + 17 + 8 + 17 + 17 put the C at 67. W is 40
    // wide, so from x = -7 on a 20-wide target its columns 7 to 26 show and both of its sides are
    // cut. In the long random text most codes have no glyph and advance by 17, so the visible part
    // comes well before character 9990.
    const FontCase cases[] = {
        {"the intro's font, inside", FontSpec{}, 200, 40, 3, 5, "Hello, World!"},
        {"the intro's font in the 32-byte form", long_form, 200, 40, 3, 5, "Hello, World!"},
        {"header first 127, last 32", swapped, 200, 40, 3, 5, "Hello, World!"},
        {"codes outside the range move the pen by h = 17", FontSpec{}, 200, 40, 0, 0, std::string("A\x01" "B\x80\xFF" "C")},
        {"glyphs straddling the left and right edges", FontSpec{}, 60, 40, -5, 2, "ABCDEFGHIJ"},
        {"cut at the top", FontSpec{}, 100, 40, 0, -6, "ABC"},
        {"cut at the bottom", FontSpec{}, 100, 20, 0, 10, "ABC"},
        {"cut at top and bottom", FontSpec{}, 100, 5, 0, -4, "ABC"},
        {"varied widths, a width 0, a wide W", varied_font(false, 3), 120, 30, -4, 3, "AWEEBZQAWE"},
        {"varied widths, 32-byte form", varied_font(true, 4), 120, 30, 7.5f, 3.5f, "ZWAEEB"},
        {"a glyph wider than the target", narrow_target, 20, 30, -7, 0, "W"},
        {"long text mostly off to the right", FontSpec{}, 64, 40, 1, 1, std::string(10000, 'x')},
        {"long text mostly off to the left", FontSpec{}, 64, 40, -8.0f * 9990, 1, long_text(10000, 9)},
        {"mode Copy", FontSpec{}, 100, 40, 2, 2, "Key", BlitMode::Copy},
        {"mode Blend 66", FontSpec{}, 100, 40, 2, 2, "Key", BlitMode::Blend, 66},
        {"mode Add 255", FontSpec{}, 100, 40, 2, 2, "Key", BlitMode::Add, 255},
        {"mode Alpha", FontSpec{}, 100, 40, 2, 2, "Key", BlitMode::Alpha},
        {"mode Blend 0 acts as Transparent", FontSpec{}, 100, 40, 2, 2, "Key", BlitMode::Blend, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr font = make_font(c.font);
        ImagePtr image = canvas(c.width, c.height);
        ImagePtr reference = canvas(c.width, c.height);
        EXPECT_EQ(gfx::draw_text(image.get(), c.x, c.y, gfx::coord_absolute, c.text, c.colour, font.get(), c.mode), Status::Ok);
        // Uses the same rounding as the drawing code, so this test is about placing and clipping;
        // the rounding itself is tested with the built-in font.
        font_reference(reference.get(), gfx::detail::to_pixel(c.x), gfx::detail::to_pixel(c.y), c.text, c.font,
                       font.get(), c.mode, c.colour);
        EXPECT_EQ(bytes_of(*image), bytes_of(*reference));
        // Two blank Images would also be equal, so each case has to leave some visible ink.
        EXPECT_NE(bytes_of(*image), bytes_of(*canvas(c.width, c.height))) << "something must be drawn";
    }
}

TEST_F(Text, TheIntrosFontDrawsAFromColumns264To271) {
    const FontSpec f;
    ImagePtr font = make_font(f);
    ImagePtr image = canvas(40, 20);
    ASSERT_EQ(gfx::draw_text(image.get(), 4, 1, gfx::coord_absolute, "AA", 0, font.get(), BlitMode::Copy), Status::Ok);
    for (std::int32_t y = 0; y < 20; ++y) {
        for (std::int32_t x = 0; x < 40; ++x) {
            // Two glyphs of 8 columns cover 4 to 19, and the 17 glyph rows cover 1 to 17.
            const bool inside = x >= 4 && x < 20 && y >= 1 && y < 18;
            // Drawing at y = 1 lines up target row y with font row y, because the glyphs begin in
            // font row 1. The remainder repeats the A's columns 264 to 271 for the second letter.
            const Color want = inside ? pixel(*font, 264 + (x - 4) % 8, y) : background;
            EXPECT_EQ(pixel(*image, x, y), want) << x << ", " << y;
        }
    }
}

TEST_F(Text, ACharacterOutsideTheRangeAdvancesByTheGlyphHeight) {
    ImagePtr font = make_font({});
    ImagePtr with_gap = canvas(100, 20);
    ImagePtr direct = canvas(100, 20);
    ASSERT_EQ(gfx::draw_text(with_gap.get(), 0, 0, gfx::coord_absolute, "A\x01" "B", 0, font.get(), BlitMode::Copy), Status::Ok);
    ASSERT_EQ(gfx::draw_text(direct.get(), 0, 0, gfx::coord_absolute, "A", 0, font.get(), BlitMode::Copy), Status::Ok);
    // The A takes 8 and the unknown code 17, so the B belongs at 25. Drawing the letters in
    // separate calls gives a result that does not depend on the gap being handled.
    ASSERT_EQ(gfx::draw_text(direct.get(), 8 + 17, 0, gfx::coord_absolute, "B", 0, font.get(), BlitMode::Copy), Status::Ok);
    EXPECT_EQ(bytes_of(*with_gap), bytes_of(*direct));
    // Cut at the top, the pen still moves by the full 17.
    ImagePtr cut_gap = canvas(100, 20);
    ImagePtr cut_direct = canvas(100, 20);
    // At y = -9 only 8 of the 17 glyph rows are visible; an advance worked out from the visible
    // rows would put the B at 16 instead of 25.
    ASSERT_EQ(gfx::draw_text(cut_gap.get(), 0, -9, gfx::coord_absolute, "A\x01" "B", 0, font.get(), BlitMode::Copy), Status::Ok);
    ASSERT_EQ(gfx::draw_text(cut_direct.get(), 0, -9, gfx::coord_absolute, "A", 0, font.get(), BlitMode::Copy), Status::Ok);
    ASSERT_EQ(gfx::draw_text(cut_direct.get(), 25, -9, gfx::coord_absolute, "B", 0, font.get(), BlitMode::Copy), Status::Ok);
    EXPECT_EQ(bytes_of(*cut_gap), bytes_of(*cut_direct));
}

struct FailureCase {
    const char* name;
    // A function rather than a finished Image, so each case builds its font when its turn comes
    // and can damage it first.
    std::function<ImagePtr()> font;
    BlitMode mode = BlitMode::Transparent;
};

TEST_F(Text, FontImageFailuresDrawNothingYetWhollyOutsideIsOk) {
    const FailureCase cases[] = {
        {"version 1", [] { return make_font({.version = 1}); }},
        {"height 1", [] { return make_font({.height = 1}); }},
        {"100 widths of 9 = 900 > 864",
         [] { return make_font({.first = 0, .last = 99, .widths = std::vector<std::uint8_t>(100, 9)}); }},
        {"1-byte pixels in the 32-byte form",
         [] {
             ImagePtr f = make_font({.long_form = true});
             const std::uint32_t one = 1;
             // The word at offset 4 holds the bytes per pixel; the other fields stay valid, so the
             // pixel size is the one thing wrong.
             std::memcpy(f->block.get() + 4, &one, 4);
             return f;
         }},
        {"2-byte pixels in the 4-byte form",
         [] {
             ImagePtr f = make_font({});
             // In the short header the low three bits of the first byte give the pixel size, and
             // the remaining bits belong to the width and must be kept.
             f->block[0] = static_cast<std::uint8_t>((f->block[0] & ~7) | 2);
             return f;
         }},
        {"pitch 3",
         [] {
             ImagePtr f(new Image);
             f->size = 32 + 3 * 20;
             f->block = std::make_unique<std::uint8_t[]>(f->size);
             // A row of 3 bytes cannot hold even one 4-byte pixel, so the width is 0, while the
             // storage of 32 + 3 * 20 bytes matches the header.
             const std::uint32_t header[5] = {7, 4, 0, 20, 3};
             std::memcpy(f->block.get(), header, sizeof header);
             return f;
         }},
        {"header of 256 widths runs past a 1 x 2 Image",
         [] {
             ImagePtr f = canvas(1, 2);
             // These bytes are the version, first and last code. The range 0 to 255 needs 3 + 256
             // = 259 bytes of table, but two pixels offer only 8.
             f->block[4] = 0;
             f->block[5] = 0;
             f->block[6] = 255;
             return f;
         }},
        {"no blend mode", [] { return make_font({}); }, static_cast<BlitMode>(3)},
    };
    // Each bad font is drawn three times with only y changed: inside the target, below it and just
    // above it. The fault counts only where rows would be visible; otherwise the call returns Ok.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr font = c.font();
        const Bytes font_before = bytes_of(*font);
        ImagePtr image = canvas(640, 480);
        const Bytes before = bytes_of(*image);
        EXPECT_EQ(gfx::draw_text(image.get(), 0, 100, gfx::coord_absolute, "AB", 0, font.get(), c.mode), Status::IllegalCall);
        EXPECT_EQ(bytes_of(*image), before);
        EXPECT_EQ(gfx::draw_text(image.get(), 0, 500, gfx::coord_absolute, "AB", 0, font.get(), c.mode), Status::Ok);
        // With 17 glyph rows, y = -17 puts the last one at -1, just out of sight. The font of
        // height 1 has no glyph rows, so its text is outside even at y = 0.
        const std::int32_t rows = gfx::detail::image_source_geometry(*font, 4)->height - 1;
        EXPECT_EQ(gfx::draw_text(image.get(), 0, static_cast<float>(-rows), gfx::coord_absolute, "AB", 0, font.get(), c.mode),
                  Status::Ok);
        EXPECT_EQ(bytes_of(*image), before);
        EXPECT_EQ(bytes_of(*font), font_before) << "the Font image is only read";
    }
}

TEST_F(Text, FontImagesThatAreNoImagesOrTheTargetItself) {
    ImagePtr font = make_font({});
    ImagePtr broken = copy_of(*font);
    broken->block[2] = 0xFF;  // height beyond the storage
    ImagePtr image = canvas(64, 32);
    const Bytes before = bytes_of(*image);
    EXPECT_EQ(gfx::draw_text(image.get(), 0, 0, gfx::coord_absolute, "A", 0, broken.get(), BlitMode::Copy), Status::IllegalCall);
    // Unlike the faulty fonts above, storage that is no valid Image is refused even when the text
    // would lie wholly below the target.
    EXPECT_EQ(gfx::draw_text(image.get(), 0, 900, gfx::coord_absolute, "A", 0, broken.get(), BlitMode::Copy), Status::IllegalCall);
    EXPECT_EQ(bytes_of(*image), before);
    const Bytes font_before = bytes_of(*font);
    // Drawing a font onto itself would change the glyphs while they are being read, so it is
    // refused and the font stays as it was.
    EXPECT_EQ(gfx::draw_text(font.get(), 0, 1, gfx::coord_absolute, "A", 0, font.get(), BlitMode::Copy), Status::IllegalCall);
    EXPECT_EQ(bytes_of(*font), font_before);
}

TEST_F(Text, FontImageOnTheVisibleScreenPage) {
    ImagePtr font = make_font({});
    ASSERT_TRUE(gfx::headless_wait_cycles(2));
    {
        // Holds back the update thread until the text is complete, so the monitor cannot pick up
        // the rows halfway.
        gfx::DisplayLock lock;
        ASSERT_EQ(gfx::draw_text(nullptr, 630, 470, gfx::coord_absolute, "AB", 0, font.get(), BlitMode::Copy), Status::Ok);
    }
    ASSERT_TRUE(gfx::headless_wait_cycles(3));
    // Text at (630, 470) on the 640 x 480 page is cut on the right and at the bottom: ten rows
    // show, with the whole A and the first two columns of the B.
    const std::vector<Color> shown = monitor_rows(470, 10);
    for (std::int32_t y = 0; y < 10; ++y) {
        for (std::int32_t x = 0; x < 10; ++x) {
            // Ten columns from 264 run into the B at 272 and 273, because glyphs that follow each
            // other in the code range are neighbours in the font.
            const Color glyph = pixel(*font, 264 + x, y + 1);  // A at 264..271, B right after it
            EXPECT_EQ(shown[static_cast<std::size_t>(y * 640 + 630 + x)] & 0xFFFFFF, glyph & 0xFFFFFF) << x << ", " << y;
        }
    }
}

}  // namespace
