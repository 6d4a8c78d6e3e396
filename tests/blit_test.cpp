/*
 * Checks `blit` against expected pixels on Images and on the screen's work page, using a headless
 * screen in place of a real display. The parameterised tests take rows from tables (placement,
 * mode arithmetic, fresh Images, malformed headers), while the single tests cover header forms,
 * refusals, self-overlap and row flags. A typical test builds a source, fills the target with a
 * known colour, calls `blit`, then reads the target back and also checks pixels that must not
 * change. The last point in `detail::draw_state()` is shared state that a blit reads in the
 * relative modes and writes, so tests that depend on it set it first. The row-flag tests further
 * need a fixed order: let the monitor settle, change page memory unflagged, blit, wait, compare.
 */
#include <gtest/gtest.h>

#include "gfx/image_layout.hpp"
#include "support/headless_screen.hpp"
#include "support/picture_check.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/backends/headless/headless_backend.hpp"
#include "gfx/blit.hpp"
#include "gfx/draw_state.hpp"
#include "gfx/image.hpp"
#include "gfx/screen.hpp"
#include "gfx/screen_internal.hpp"

using namespace gfx;

namespace {

// Its top byte is 0xFF while `pattern` yields 0x80 there for the sizes used here, so a background
// pixel can't be mistaken for a copied one.
constexpr Color background = 0xFF102030u;

// A pixel value that tells its source position apart from every other one
// and from the transparent key.
Color pattern(int x, int y) { return 0x80000000u | (static_cast<Color>(y) << 12) | static_cast<Color>(x); }

using picture::page_view;
using picture::View;
using picture::view;

// Returns null if creation fails, otherwise an Image whose pixels each encode their own position.
// Values stay distinct while x is below 4096, because y starts at bit 12: (15, 2) gives
// 0x8000200F. The caller owns the result and must pass it to `keep` or `image_destroy`.
Image* patterned_image(int w, int h) {
    Image* image = image_create(w, h, 0, 0, 0);
    if (image == nullptr) return nullptr;
    View v = view(*image);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) v.set(x, y, pattern(x, y));
    }
    return image;
}

// Writes through the view into the pixels it refers to, so passing the view by value still changes
// the page or Image. The display lock is held for the whole loop, as the view may be of a screen
// page.
void fill(View v, Color c) {
    DisplayLock lock;
    for (int y = 0; y < v.height; ++y) {
        for (int x = 0; x < v.width; ++x) v.set(x, y, c);
    }
}

// Adds nothing to its base. It gives the plain tests their suite and the specialised fixtures
// below a common parent.
class BlitTest : public HeadlessScreenTest {};

// Where a blit must land: target rectangle (dx, dy, w, h) filled from source
// pixel (sx, sy) on; everything else keeps the background.
struct Placement {
    // A target pixel (x, y) inside the rectangle must equal source pixel (sx + x - dx, sy + y -
    // dy). When clipping cuts the left or top edge, sx and sy grow by the amount cut: a blit at
    // -15 gives dx 0 and sx 15.
    int dx, dy, w, h, sx, sy;
};

// One call to `blit` with its starting state and its full outcome. The name becomes part of the
// test name, so it must be unique in the table and hold letters and digits, without spaces.
struct PlacementCase {
    const char* name;
    int src_w, src_h;
    bool onto_image;  // false: the screen's work page (640 x 480); true: a 100 x 80 Image
    float x, y;
    // The two corners are inclusive and may come in either order. In `coord_mode`, 1 makes (x2,
    // y2) an offset from (x1, y1), 2 makes (x, y) an offset from the last point, and 3 does both.
    // The table expects 7 to act as 0, so the value isn't tested bit by bit.
    std::int32_t x1, y1, x2, y2, coord_mode;
    float last_x, last_y;  // the last point before the call
    Placement expected;     // w == 0: nothing drawn
    // Holds the position before rounding and clipping. It moves even when nothing is drawn.
    float after_x, after_y;  // the last point after the call
};

// Short form that keeps the tables readable; passed for all four corner values, it selects the
// entire source.
constexpr std::int32_t all = whole_source;

const PlacementCase placement_cases[] = {
    {"LargeSourceUpLeft", 801, 601, false, -15, -15, all, all, all, all, 0, 0, 0, {0, 0, 640, 480, 15, 15}, -15, -15},
    {"LargeSourceUp", 801, 601, false, 0, -105, all, all, all, all, 0, 0, 0, {0, 0, 640, 480, 0, 105}, 0, -105},
    {"RightOfScreen", 64, 64, false, 700, 0, all, all, all, all, 0, 0, 0, {0, 0, 0, 0, 0, 0}, 700, 0},
    {"JustRightOfScreen", 64, 64, false, 640, 10, all, all, all, all, 0, 0, 0, {0, 0, 0, 0, 0, 0}, 640, 10},
    {"AboveScreen", 64, 64, false, 5, -64, all, all, all, all, 0, 0, 0, {0, 0, 0, 0, 0, 0}, 5, -64},
    {"BelowScreen", 64, 64, false, 5, 480, all, all, all, all, 0, 0, 0, {0, 0, 0, 0, 0, 0}, 5, 480},
    {"LeftRoundsAway", 64, 64, false, -63.5f, 0, all, all, all, all, 0, 0, 0, {0, 0, 0, 0, 0, 0}, -63.5f, 0},
    {"LeftOneColumn", 64, 64, false, -63.4f, 0, all, all, all, all, 0, 0, 0, {0, 0, 1, 64, 63, 0}, -63.4f, 0},
    {"BottomRightClip", 64, 64, false, 600, 450, all, all, all, all, 0, 0, 0, {600, 450, 40, 30, 0, 0}, 600, 450},
    {"HalvesAwayFromZero", 64, 64, false, 10.5f, 20.4f, all, all, all, all, 0, 0, 0, {11, 20, 64, 64, 0, 0}, 10.5f,
     20.4f},
    {"NegativeHalves", 64, 64, false, -0.5f, -0.5f, all, all, all, all, 0, 0, 0, {0, 0, 63, 63, 1, 1}, -0.5f, -0.5f},
    {"ReversedRectangle", 64, 64, false, 100, 100, 10, 10, 5, 5, 0, 0, 0, {100, 100, 6, 6, 5, 5}, 100, 100},
    {"RectangleClampedToRow", 64, 64, false, 0, 0, -3, 0, 1000, 0, 0, 0, 0, {0, 0, 64, 1, 0, 0}, 0, 0},
    {"RectangleClampedBothAxes", 64, 64, false, 20, 30, 70, 90, 60, 50, 0, 0, 0, {20, 30, 4, 14, 60, 50}, 20, 30},
    {"RectangleOutsideClampsToEdge", 64, 64, false, 0, 0, 100, 100, 200, 200, 0, 0, 0, {0, 0, 1, 1, 63, 63}, 0, 0},
    {"SinglePixelRectangle", 64, 64, false, 639, 479, 7, 9, 7, 9, 0, 0, 0, {639, 479, 1, 1, 7, 9}, 639, 479},
    {"ReversedRectangleOffTopRight", 64, 64, false, 620, -10, 40, 50, 10, 20, 0, 0, 0, {620, 0, 20, 21, 10, 30}, 620,
     -10},
    {"ReversedClampedRectangleOffBottomLeft", 64, 64, false, -5, 477, 200, 3, 50, -7, 0, 0, 0, {0, 477, 9, 3, 55, 0},
     -5, 477},
    {"RelativeCorner", 64, 64, false, 30, 40, 5, 6, 3, 2, 1, 0, 0, {30, 40, 4, 3, 5, 6}, 30, 40},
    {"RelativeCornerReversed", 64, 64, false, 30, 40, 10, 10, -4, -2, 1, 0, 0, {30, 40, 5, 3, 6, 8}, 30, 40},
    {"RelativePosition", 64, 64, false, 10, -5, all, all, all, all, 2, 100.25f, 50.5f, {110, 46, 64, 64, 0, 0},
     110.25f, 45.5f},
    {"RelativeBoth", 64, 64, false, 1.5f, 2, 2, 3, 1, 1, 3, 20, 30, {22, 32, 2, 2, 2, 3}, 21.5f, 32},
    {"AbsoluteIgnoresLastPoint", 64, 64, false, 10, 10, all, all, all, all, 0, 300, 300, {10, 10, 64, 64, 0, 0}, 10,
     10},
    {"UnknownCoordModeIsAbsolute", 64, 64, false, 10, 10, 0, 0, 1, 1, 7, 300, 300, {10, 10, 2, 2, 0, 0}, 10, 10},
    {"NearThe32BitLimitRight", 64, 64, false, 2147483520.0f, 10, all, all, all, all, 0, 0, 0, {0, 0, 0, 0, 0, 0},
     2147483520.0f, 10},
    {"BeyondThe32BitLimitsSaturates", 64, 64, false, -3e9f, 3e9f, all, all, all, all, 0, 0, 0, {0, 0, 0, 0, 0, 0},
     -3e9f, 3e9f},
    {"ImageTargetClipsAllSides", 120, 90, true, -10, -5, all, all, all, all, 0, 0, 0, {0, 0, 100, 80, 10, 5}, -10,
     -5},
    {"ImageTargetInside", 20, 10, true, 79, 69, all, all, all, all, 0, 0, 0, {79, 69, 20, 10, 0, 0}, 79, 69},
    {"ImageTargetRightEdge", 20, 10, true, 100, 0, all, all, all, all, 0, 0, 0, {0, 0, 0, 0, 0, 0}, 100, 0},
};

class BlitPlacement : public BlitTest, public ::testing::WithParamInterface<PlacementCase> {};

// Compares the whole target with a picture computed from the expected placement, so a stray write
// outside the rectangle fails just as a wrong pixel inside does.
TEST_P(BlitPlacement, CopiesExactlyTheClippedRectangle) {
    const PlacementCase& c = GetParam();
    Image* source = keep(patterned_image(c.src_w, c.src_h));
    // A null target sends the blit to the screen's work page, which is why `out` then views page
    // 0.
    Image* target = c.onto_image ? keep(image_create(100, 80, background, 0, 0)) : nullptr;
    View out = c.onto_image ? view(*target) : page_view(0);
    fill(out, background);
    // Set just before the call because the relative modes start from it. With the last point at
    // (100.25, 50.5), a blit at (10, -5) in mode 2 goes to (110.25, 45.5) and lands on pixel (110,
    // 46).
    detail::draw_state().last_x = c.last_x;
    detail::draw_state().last_y = c.last_y;

    ASSERT_EQ(blit(target, c.x, c.y, source, c.x1, c.y1, c.x2, c.y2, c.coord_mode, BlitMode::Copy, -1), Status::Ok);

    const Placement& e = c.expected;
    picture::Picture want{out.width, out.height, {}};
    want.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // With an expected width of 0 this is false everywhere, so the wanted picture is plain
            // background and the case proves that nothing was drawn.
            const bool inside = x >= e.dx && x < e.dx + e.w && y >= e.dy && y < e.dy + e.h;
            want.at(x, y) = inside ? pattern(e.sx + x - e.dx, e.sy + y - e.dy) : background;
        }
    }
    EXPECT_TRUE(picture::same(std::string("blit_") + c.name, picture::read(out), want));
    // Exact float comparison works here because the sums in the table have exact float values, and
    // the absolute cases must hand back the very value passed in.
    EXPECT_EQ(detail::draw_state().last_x, c.after_x);
    EXPECT_EQ(detail::draw_state().last_y, c.after_y);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlitPlacement, ::testing::ValuesIn(placement_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A single source pixel combined with a single target pixel. The colours are 32-bit values with
// alpha in the top byte.
struct ModeCase {
    const char* name;
    BlitMode mode;
    // Its meaning depends on the mode. Blend and Add treat -1 like 255, Blend treats 0 as
    // Transparent, and Alpha ignores it in favour of the source pixel's own alpha. At 256, Blend
    // falls to its weakest step and Add changes nothing.
    std::int32_t alpha;
    // `s` is the source pixel and `d` the target pixel before the call.
    Color s, d, expected;
};

// Expected values worked out by hand from each mode's formula.
const ModeCase mode_cases[] = {
    {"CopyKeepsAll32Bits", BlitMode::Copy, -1, 0x12345678u, 0xFF000000u, 0x12345678u},
    {"CopyPaintsKey", BlitMode::Copy, 0, 0xFFFF00FFu, 0xFF000000u, 0xFFFF00FFu},
    {"TransparentClearsAlpha", BlitMode::Transparent, -1, 0xFF7F7FD7u, 0xFF000000u, 0x007F7FD7u},
    {"TransparentSkipsOpaqueKey", BlitMode::Transparent, -1, 0xFFFF00FFu, 0xFF123456u, 0xFF123456u},
    {"TransparentSkipsClearKey", BlitMode::Transparent, -1, 0x00FF00FFu, 0xFF123456u, 0xFF123456u},
    {"TransparentSkipsKeyAnyAlpha", BlitMode::Transparent, -1, 0x5AFF00FFu, 0xFF123456u, 0xFF123456u},
    {"TransparentNearKeyIsDrawn", BlitMode::Transparent, -1, 0xFFFF00FEu, 0xFF123456u, 0x00FF00FEu},
    {"Blend66WhiteOverBlack", BlitMode::Blend, 66, 0xFFFFFFFFu, 0xFF000000u, 0xFF424242u},
    {"Blend66Downwards", BlitMode::Blend, 66, 0x00000000u, 0xFFFFFFFFu, 0xBCBCBCBCu},
    {"Blend128Downwards", BlitMode::Blend, 128, 0x00000000u, 0xFFFFFFFFu, 0x7E7E7E7Eu},
    {"Blend255CopiesSource", BlitMode::Blend, 255, 0x12345678u, 0xFFEEDDCCu, 0x12345678u},
    {"BlendMinus1CopiesSource", BlitMode::Blend, -1, 0x12345678u, 0xFFEEDDCCu, 0x12345678u},
    {"Blend0IsTransparent", BlitMode::Blend, 0, 0xFF7F7FD7u, 0xFF000000u, 0x007F7FD7u},
    {"Blend0SkipsKey", BlitMode::Blend, 0, 0xFFFF00FFu, 0xFF123456u, 0xFF123456u},
    {"Blend66SkipsKey", BlitMode::Blend, 66, 0x80FF00FFu, 0xFF123456u, 0xFF123456u},
    {"Blend256IsWeakest", BlitMode::Blend, 256, 0xFFFFFFFFu, 0x00000000u, 0x00000000u},
    {"Blend256MovesDownOneStep", BlitMode::Blend, 256, 0x00000000u, 0xFFFFFFFFu, 0xFEFEFEFEu},
    {"Add255HalfPlusHalf", BlitMode::Add, 255, 0x80808080u, 0x80808080u, 0xFFFFFFFFu},
    {"Add255WhiteOverBlack", BlitMode::Add, 255, 0xFFFFFFFFu, 0xFF000000u, 0xFFFEFEFEu},
    {"Add255Saturates", BlitMode::Add, 255, 0xC8C8C8C8u, 0x64646464u, 0xFFFFFFFFu},
    {"AddMinus1Is255", BlitMode::Add, -1, 0x01020300u, 0x10101010u, 0x10111210u},
    {"Add128Halves", BlitMode::Add, 128, 0x10203041u, 0x01010101u, 0x09111921u},
    {"Add0ChangesNothing", BlitMode::Add, 0, 0xFFFFFFFFu, 0x11223344u, 0x11223344u},
    {"Add256ChangesNothing", BlitMode::Add, 256, 0xFFFFFFFFu, 0x11223344u, 0x11223344u},
    {"AddSkipsKey", BlitMode::Add, 255, 0x00FF00FFu, 0x11223344u, 0x11223344u},
    {"AlphaHalfRedOverBlue", BlitMode::Alpha, -1, 0x80FF0000u, 0xFF0000FFu, 0xBF7F007Fu},
    {"AlphaOpaqueGreenOverBlack", BlitMode::Alpha, -1, 0xFF00FF00u, 0xFF000000u, 0xFF00FE00u},
    {"AlphaClearLeavesTarget", BlitMode::Alpha, -1, 0x00FFFFFFu, 0xFF123456u, 0xFF123456u},
    {"AlphaIgnoresArgument", BlitMode::Alpha, 0, 0x80FF0000u, 0xFF0000FFu, 0xBF7F007Fu},
    {"AlphaMixesKeyToo", BlitMode::Alpha, -1, 0xFFFF00FFu, 0xFF000000u, 0xFFFE00FEu},
    {"AlphaOpaqueDownwardsIsExact", BlitMode::Alpha, -1, 0xFF102030u, 0xFFFFFFFFu, 0xFF102030u},
};

class BlitModes : public BlitTest, public ::testing::WithParamInterface<ModeCase> {};

// Results round down, also for negative differences. Blend 66 of 0xFF over 0x00 gives 255 * 67 >>
// 8 = 66 (0x42), while 0x00 over 0xFF gives 255 + (-255 * 67 >> 8) = 255 - 67 = 188 (0xBC). Add
// 255 of 0xFF over 0x00 gives 255 * 255 >> 8 = 254 (0xFE), and sums above 255 stay at 255. Alpha
// bytes go through the same arithmetic as the colour bytes. The key is matched on its low 24 bits,
// so 0x5AFF00FF is skipped too.
TEST_P(BlitModes, CombinesByTheFormula) {
    const ModeCase& c = GetParam();
    Image* source = keep(image_create(1, 1, c.s, 0, 0));
    Image* target = keep(image_create(3, 3, c.d, 0, 0));
    // The one-pixel source goes to the centre of a 3 x 3 target, so the eight pixels around it
    // reveal any write beyond the rectangle.
    ASSERT_EQ(blit(target, 1, 1, source, all, all, all, all, 0, c.mode, c.alpha), Status::Ok);
    const View out = view(*target);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            const Color want = (x == 1 && y == 1) ? c.expected : c.d;
            EXPECT_EQ(out.at(x, y), want) << std::hex << "pixel (" << x << ", " << y << ")";
        }
    }
}

// Runs the same table through a null target, so a mode must give equal results on a screen page
// and on an Image. The neighbours to the left and right guard against a write that is too wide.
TEST_P(BlitModes, SameResultOnTheScreen) {
    const ModeCase& c = GetParam();
    Image* source = keep(image_create(1, 1, c.s, 0, 0));
    View out = page_view(0);
    fill(out, c.d);
    ASSERT_EQ(blit(nullptr, 320, 240, source, all, all, all, all, 0, c.mode, c.alpha), Status::Ok);
    EXPECT_EQ(out.at(320, 240), c.expected);
    EXPECT_EQ(out.at(319, 240), c.d);
    EXPECT_EQ(out.at(321, 240), c.d);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlitModes, ::testing::ValuesIn(mode_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Describes what a source that was never drawn on does to a target in a given mode.
struct DefaultFillCase {
    const char* name;
    BlitMode mode;
    std::int32_t alpha;
    Color expected;  // over a target of `background`
};

// The Copy row shows what a fresh Image contains, opaque magenta. The other rows rely on that: its
// low 24 bits match the key, so the keyed modes must leave the target as it was.
const DefaultFillCase default_fill_cases[] = {
    {"CopyPaintsOpaqueMagenta", BlitMode::Copy, -1, 0xFFFF00FFu},
    {"TransparentLeavesTarget", BlitMode::Transparent, -1, background},
    {"BlendLeavesTarget", BlitMode::Blend, 66, background},
    {"BlendZeroLeavesTarget", BlitMode::Blend, 0, background},
    {"AddLeavesTarget", BlitMode::Add, 255, background},
};

class BlitDefaultFill : public BlitTest, public ::testing::WithParamInterface<DefaultFillCase> {};

TEST_P(BlitDefaultFill, KeyedModesSkipAFreshImage) {
    const DefaultFillCase& c = GetParam();
    // The flag makes `image_create` use its default fill instead of the colour argument, so the 0
    // passed here doesn't end up in the pixels.
    Image* source = keep(image_create(40, 30, 0, 0, flag_no_colour));
    Image* target = keep(image_create(50, 40, background, 0, 0));
    ASSERT_EQ(blit(target, 5, 5, source, all, all, all, all, 0, c.mode, c.alpha), Status::Ok);
    const View out = view(*target);
    // Mismatches are counted and checked once, so a broken fill gives one failure rather than up
    // to 2000. The 40 x 30 source at (5, 5) covers columns 5 to 44 and rows 5 to 34.
    int wrong = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 50; ++x) {
            const bool inside = x >= 5 && x < 45 && y >= 5 && y < 35;
            wrong += out.at(x, y) != (inside ? c.expected : background);
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlitDefaultFill, ::testing::ValuesIn(default_fill_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Source rows in the 32-byte header form with padding beyond the width.
TEST_F(BlitTest, LongHeaderSourceUsesItsPitch) {
    // Starts as a 1 x 1 Image merely to own a block, which is then enlarged and given a
    // hand-written header.
    Image* source = keep(image_create(1, 1, 0, 0, 0));
    // A pitch of 32 bytes holds 8 pixels of 4 bytes, so each row has 3 padding pixels after the 5
    // real ones.
    const int w = 5, h = 3, pitch = 32;
    ASSERT_TRUE(detail::image_reserve(*source, 32 + h * pitch));
    // Fetched after `image_reserve`, since growing the block may move it and leave an earlier
    // pointer dangling.
    std::uint8_t* b = source->block.get();
    // The fields are the form marker 7, bytes per pixel, width, height and pitch. They take 20
    // bytes, but the pixels start at byte 32.
    const std::int32_t header[5] = {7, 4, w, h, pitch};
    std::memcpy(b, header, sizeof header);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < pitch / 4; ++x) {
            // Padding gets a value found nowhere else in the test. Code that stepped by width * 4
            // = 20 bytes instead of the pitch would start its second row in the padding and copy
            // this value.
            const Color c = x < w ? pattern(x, y) : 0x11111111u;
            std::memcpy(b + 32 + y * pitch + 4 * x, &c, 4);
        }
    }
    Image* target = keep(image_create(10, 10, background, 0, 0));
    ASSERT_EQ(blit(target, 2, 3, source, all, all, all, all, 0, BlitMode::Copy, -1), Status::Ok);
    const View out = view(*target);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 2 + w && y >= 3 && y < 3 + h;
            EXPECT_EQ(out.at(x, y), inside ? pattern(x - 2, y - 3) : background) << x << "," << y;
        }
    }
}

TEST_F(BlitTest, ShortHeaderWithoutPixelSizeTakesTheTargets) {
    Image* source = keep(image_create(2, 2, 0xFF445566u, 0, 0));
    // Clears the low three bits, which hold the bytes per pixel in the short form, and leaves the
    // width bits above them intact.
    source->block[0] &= 0xF8;
    Image* target = keep(image_create(4, 4, background, 0, 0));
    ASSERT_EQ(blit(target, 1, 1, source, all, all, all, all, 0, BlitMode::Copy, -1), Status::Ok);
    // The 2 x 2 source at (1, 1) ends at (2, 2), so this is its last pixel and (3, 3) lies just
    // outside.
    EXPECT_EQ(view(*target).at(2, 2), 0xFF445566u);
    EXPECT_EQ(view(*target).at(3, 3), background);
}

// A header that contradicts itself or its block. Short forms are two little-endian 16-bit values:
// width * 8 + bytes per pixel, then height, so 0x84 0x00 means width 16 with 4 bytes per pixel.
// Long forms can fail by little: 16 rows of 64 bytes after a 32-byte header need 1056 bytes where
// the block has 1028, and a pitch of 60 is less than the 64 bytes that 16 pixels take.
struct HeaderCase {
    const char* name;
    std::vector<std::uint8_t> header;  // written over the start of a 16 x 16 Image's block
    bool bad_as_target;  // a target's short form ignores its own pixel-size bits
};

// The block of a 16 x 16 Image is 4 + 1024 bytes.
const HeaderCase bad_headers[] = {
    {"ShortFormPixelSize3", {0x83, 0x00, 0x10, 0x00}, false},
    {"ShortFormTooWide", {0xFC, 0xFF, 0x10, 0x00}, true},
    {"ShortFormTooTall", {0x84, 0x00, 0xFF, 0xFF}, true},
    {"LongFormPixelSize8", {7, 0, 0, 0, 8, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0, 64, 0, 0, 0}, true},
    {"LongFormHuge", {7, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFC, 0xFF, 0xFF, 0x7F}, true},
    {"LongFormNegativeWidth", {7, 0, 0, 0, 4, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0, 64, 0, 0, 0}, true},
    {"LongFormNegativePitch", {7, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0xC0, 0xFF, 0xFF, 0xFF}, true},
    {"LongFormPitchBelowWidth", {7, 0, 0, 0, 4, 0, 0, 0, 16, 0, 0, 0, 4, 0, 0, 0, 60, 0, 0, 0}, true},
    {"LongFormRowsBeyondBlock", {7, 0, 0, 0, 4, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0, 64, 0, 0, 0}, true},
};

class BlitBadHeader : public BlitTest, public ::testing::WithParamInterface<HeaderCase> {};

// The same bad header must be refused in all five modes, with the target's bytes, header included,
// unchanged afterwards.
TEST_P(BlitBadHeader, SourceIsRefusedAndNothingDrawn) {
    Image* source = keep(image_create(16, 16, 0xFF00FF00u, 0, 0));
    std::memcpy(source->block.get(), GetParam().header.data(), GetParam().header.size());
    Image* target = keep(image_create(32, 32, background, 0, 0));
    const std::vector<std::uint8_t> before(image_bytes(*target).begin(), image_bytes(*target).end());
    for (BlitMode mode : {BlitMode::Copy, BlitMode::Transparent, BlitMode::Alpha, BlitMode::Add, BlitMode::Blend}) {
        EXPECT_EQ(blit(target, 0, 0, source, all, all, all, all, 0, mode, 255), Status::IllegalCall);
        // A small rectangle must be refused as well, even where its pixels would fit. For
        // LongFormRowsBeyondBlock, four rows end at byte 288 of 1028, so the check has to cover
        // the whole header and not just the part being read.
        EXPECT_EQ(blit(target, 0, 0, source, 0, 0, 3, 3, 0, mode, 255), Status::IllegalCall);
    }
    const std::vector<std::uint8_t> after(image_bytes(*target).begin(), image_bytes(*target).end());
    EXPECT_EQ(before, after);
}

// Uses the same headers on the receiving side, where one of them is acceptable.
TEST_P(BlitBadHeader, TargetIsRefusedAndNothingDrawn) {
    Image* source = keep(image_create(8, 8, 0xFF00FF00u, 0, 0));
    Image* target = keep(image_create(16, 16, background, 0, 0));
    std::memcpy(target->block.get(), GetParam().header.data(), GetParam().header.size());
    // Taken after the header is overwritten; otherwise the patch itself would count as a change
    // made by the blit.
    const std::vector<std::uint8_t> before(image_bytes(*target).begin(), image_bytes(*target).end());
    const Status status = blit(target, 0, 0, source, all, all, all, all, 0, BlitMode::Copy, -1);
    const std::vector<std::uint8_t> after(image_bytes(*target).begin(), image_bytes(*target).end());
    // ShortFormPixelSize3 still describes 16 x 16 pixels and a target's size bits are ignored, so
    // that blit must succeed and visibly alter the bytes.
    if (GetParam().bad_as_target) {
        EXPECT_EQ(status, Status::IllegalCall);
        EXPECT_EQ(before, after);
    } else {
        EXPECT_EQ(status, Status::Ok);
        EXPECT_NE(before, after);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlitBadHeader, ::testing::ValuesIn(bad_headers),
                         [](const auto& info) { return std::string(info.param.name); });

// A header may describe an Image with no pixels at all: valid, nothing to draw.
TEST_F(BlitTest, EmptySourceDrawsNothingAndIsOk) {
    const std::vector<std::vector<std::uint8_t>> headers = {
        {0x04, 0x00, 0x10, 0x00},                                                // short form, width 0
        {0x24, 0x00, 0x00, 0x00},                                                // short form, height 0
        {7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0},            // long form, width 0
        {7, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0},           // long form, height 0
    };
    for (const auto& header : headers) {
        Image* source = keep(image_create(16, 16, 0xFF00FF00u, 0, 0));
        std::memcpy(source->block.get(), header.data(), header.size());
        Image* target = keep(image_create(8, 8, background, 0, 0));
        EXPECT_EQ(blit(target, 0, 0, source, all, all, all, all, 0, BlitMode::Copy, -1), Status::Ok);
        // With no pixels there is no edge to clamp to. The explicit rectangle must come out empty
        // here, whereas on a non-empty source an outside rectangle clamps to the edge pixel.
        EXPECT_EQ(blit(target, 0, 0, source, 0, 0, 5, 5, 0, BlitMode::Copy, -1), Status::Ok);
        EXPECT_EQ(view(*target).at(0, 0), background) << "header of " << header.size() << " bytes";
    }
}

TEST_F(BlitTest, PixelSizeMismatchIsRefusedAfterSettingTheLastPoint) {
    Image* source = keep(image_create(4, 4, 0xFF00FF00u, 0, 0));
    source->block[0] = static_cast<std::uint8_t>((source->block[0] & 0xF8) | 2);  // says 2 bytes per pixel
    Image* target = keep(image_create(8, 8, background, 0, 0));
    detail::draw_state().last_x = 0;
    detail::draw_state().last_y = 0;
    // The refusal comes after the position has been worked out, so the last point moves to (3, 4)
    // although no pixel is written. Both an Image and the screen are tried as targets.
    EXPECT_EQ(blit(target, 3, 4, source, all, all, all, all, 0, BlitMode::Copy, -1), Status::IllegalCall);
    EXPECT_EQ(blit(nullptr, 3, 4, source, all, all, all, all, 0, BlitMode::Copy, -1), Status::IllegalCall);
    EXPECT_EQ(detail::draw_state().last_x, 3.0f);
    EXPECT_EQ(detail::draw_state().last_y, 4.0f);
    const View out = view(*target);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out.at(x, y), background);
    }
    // The work page must still show opaque black where the refused blit would have started.
    EXPECT_EQ(page_view(0).at(3, 4), 0xFF000000u);
}

TEST_F(BlitTest, RefusedCalls) {
    Image* source = keep(image_create(4, 4, 0xFF00FF00u, 0, 0));
    Image* target = keep(image_create(8, 8, background, 0, 0));
    EXPECT_EQ(blit(target, 0, 0, nullptr, all, all, all, all, 0, BlitMode::Copy, -1), Status::IllegalCall);
    // The casts produce values that are not blit modes; they must be refused rather than treated
    // as one of the known modes.
    EXPECT_EQ(blit(target, 0, 0, source, all, all, all, all, 0, static_cast<BlitMode>(2), -1), Status::IllegalCall);
    EXPECT_EQ(blit(target, 0, 0, source, all, all, all, all, 0, static_cast<BlitMode>(-1), -1), Status::IllegalCall);
    EXPECT_EQ(view(*target).at(0, 0), background);
    // The same source and target work once the arguments are valid, which ties the refusals above
    // to the bad argument in each call.
    EXPECT_EQ(blit(target, 0, 0, source, all, all, all, all, 0, BlitMode::Copy, -1), Status::Ok);
    EXPECT_EQ(view(*target).at(0, 0), 0xFF00FF00u);
}

TEST_F(BlitTest, NoScreenIsRefused) {
    Image* source = keep(image_create(4, 4, 0xFF00FF00u, 0, 0));
    Image* target = keep(image_create(8, 8, background, 0, 0));
    // Both Images are created while the screen is open. Closing it makes even an Image-to-Image
    // blit refuse, although no page takes part in it.
    screen_close();
    EXPECT_EQ(blit(target, 0, 0, source, all, all, all, all, 0, BlitMode::Copy, -1), Status::IllegalCall);
    EXPECT_EQ(blit(nullptr, 0, 0, source, all, all, all, all, 0, BlitMode::Copy, -1), Status::IllegalCall);
    EXPECT_EQ(view(*target).at(0, 0), background);
}

// Drawing an Image onto itself reads the source rectangle as it was before the
// call, whichever way the rectangles overlap.
TEST_F(BlitTest, OverlappingSelfBlitReadsTheOldPixels) {
    struct Shift {
        int dx, dy;
    };
    // The copied rectangle is 20 x 14, so each shift leaves source and destination overlapping.
    // The signs matter: a plain forward copy would reread its own output for shifts right or down,
    // a backward one for shifts left or up. The destinations stay inside the 40 x 30 Image, so
    // clipping plays no part.
    for (const Shift shift : {Shift{1, 0}, Shift{-1, 0}, Shift{0, 1}, Shift{0, -1}, Shift{3, 2}, Shift{-5, -7}}) {
        for (BlitMode mode : {BlitMode::Copy, BlitMode::Add, BlitMode::Alpha}) {
            Image* image = patterned_image(40, 30);
            Image* reference = patterned_image(40, 30);
            // Receives the same blit from a separate but equal source, where nothing can overlap,
            // and so provides the correct answer. Add and Alpha also depend on the old target
            // pixels, which is why `expected` starts from the pattern too.
            Image* expected = patterned_image(40, 30);
            ASSERT_EQ(blit(expected, static_cast<float>(10 + shift.dx), static_cast<float>(8 + shift.dy), reference,
                           10, 8, 29, 21, 0, mode, 255),
                      Status::Ok);
            ASSERT_EQ(blit(image, static_cast<float>(10 + shift.dx), static_cast<float>(8 + shift.dy), image, 10, 8,
                           29, 21, 0, mode, 255),
                      Status::Ok);
            const auto a = image_bytes(*image), b = image_bytes(*expected);
            // The four-iterator form also compares lengths, so a block that changed size fails as
            // well.
            EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()))
                << "shift " << shift.dx << "," << shift.dy << " mode " << static_cast<int>(mode);
            // These Images are not passed to `keep`, so each of the 18 rounds frees its own three.
            image_destroy(image);
            image_destroy(reference);
            image_destroy(expected);
        }
    }
}

// Makes row flags observable. Page memory is changed behind the monitor's back, and a row on the
// monitor takes the new colour just when something later flags it.
class BlitRowFlags : public BlitTest {
protected:
    // Puts `c` into every pixel of a page without setting row-changed flags,
    // so the monitor shows it only for rows that get flagged later.
    static void poke_page(int page, Color c) { fill(page_view(page), c); }
    static Color shown(int x, int y) {
        const HeadlessMonitor m = headless_monitor();
        return m.pixels.at(static_cast<std::size_t>(y) * m.width + x);
    }
};

TEST_F(BlitRowFlags, VisibleTargetFlagsExactlyTheRowsWritten) {
    struct Case {
        float y;
        int h;
        int first, last;  // rows that must be flagged
    };
    // The second case is cut at the bottom, leaving rows 475 to 479. The third starts at -3 with
    // height 5, so rows 0 and 1 remain. Rows that were clipped away must not be flagged.
    const Case cases[] = {{100, 10, 100, 109}, {475, 10, 475, 479}, {-3, 5, 0, 1}};
    Color poked = 0xFF0A0B0Cu;
    for (const Case& c : cases) {
        poked += 0x010101u;  // differs from whatever the monitor shows from before
        // The first argument selects the work page and the second the visible one. Here they are
        // the same page, so drawing must reach the monitor.
        screen_set_pages(0, 0);
        // Lets the monitor catch up with rows flagged earlier. Without this wait, leftover flags
        // could show the poked colour in rows that this blit never touched.
        ASSERT_TRUE(headless_wait_cycles(2));
        const HeadlessMonitor before = headless_monitor();
        poke_page(0, poked);
        Image* source = keep(image_create(20, c.h, 0xFF00FF00u, 0, 0));
        ASSERT_EQ(blit(nullptr, 50, c.y, source, all, all, all, all, 0, BlitMode::Copy, -1), Status::Ok);
        ASSERT_TRUE(headless_wait_cycles(2));
        const HeadlessMonitor after = headless_monitor();
        for (int y = 0; y < 480; ++y) {
            const bool flagged = y >= c.first && y <= c.last;
            const auto row = static_cast<std::size_t>(y) * 640;
            // Column 0 lies outside the source's columns 50 to 69. It still has to show the poked
            // colour in a flagged row, because a flag refreshes the full row and not merely the
            // pixels drawn.
            EXPECT_EQ(after.pixels[row], flagged ? poked : before.pixels[row]) << "row " << y;
            if (flagged) {
                EXPECT_EQ(after.pixels[row + 50], 0xFF00FF00u) << "row " << y;
            }
        }
    }
}

TEST_F(BlitRowFlags, HiddenPageAndImagesFlagNothing) {
    constexpr Color poked = 0xFF0A0B0Cu;
    // Draws on page 1 while page 0 stays visible.
    screen_set_pages(1, 0);
    ASSERT_TRUE(headless_wait_cycles(2));
    poke_page(0, poked);
    // Read after the monitor has settled; an equal count three cycles later means neither blit
    // caused a new present.
    const std::uint64_t presents = headless_present_count();
    Image* source = keep(image_create(20, 20, 0xFF00FF00u, 0, 0));
    Image* target = keep(image_create(30, 30, background, 0, 0));
    ASSERT_EQ(blit(nullptr, 10, 10, source, all, all, all, all, 0, BlitMode::Copy, -1), Status::Ok);
    ASSERT_EQ(blit(target, 10, 10, source, all, all, all, all, 0, BlitMode::Copy, -1), Status::Ok);
    ASSERT_TRUE(headless_wait_cycles(3));
    EXPECT_EQ(headless_present_count(), presents);
    // Row 10 is written on page 1 and in the Image. If either blit had flagged it, the monitor
    // would have picked up the poked colour from visible page 0.
    EXPECT_NE(shown(0, 10), poked);
    // Confirms that the first blit did draw, so the unchanged monitor isn't explained by a call
    // that did nothing.
    EXPECT_EQ(page_view(1).at(10, 10), 0xFF00FF00u);
}

TEST_F(BlitRowFlags, NothingDrawnFlagsNothing) {
    screen_set_pages(0, 0);
    ASSERT_TRUE(headless_wait_cycles(2));
    const std::uint64_t presents = headless_present_count();
    Image* source = keep(image_create(20, 20, 0xFF00FF00u, 0, 0));
    // Both calls succeed but miss the visible page: x = 700 is beyond the 640 columns, and 20 rows
    // from -20 end at row -1. An empty result must not flag a row, not even a clamped one at the
    // edge.
    ASSERT_EQ(blit(nullptr, 700, 10, source, all, all, all, all, 0, BlitMode::Copy, -1), Status::Ok);
    ASSERT_EQ(blit(nullptr, 10, -20, source, all, all, all, all, 0, BlitMode::Copy, -1), Status::Ok);
    ASSERT_TRUE(headless_wait_cycles(3));
    EXPECT_EQ(headless_present_count(), presents);
}

}  // namespace
