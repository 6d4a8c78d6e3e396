/*
 * Checks flood_fill by comparing the picture it leaves with one worked out separately, either by a
 * plain breadth-first search or from the known geometry of the drawing. Most tests write a Picture
 * into an image through canvas, run the fill and read the pixels back for an exact comparison; the
 * pixel-size test does the same on a screen page. The replaced global operator new serves the last
 * test, where a per-thread allowance starves the fill of memory at a chosen allocation. That
 * allowance has to be back at -1 before the thread does any other work that allocates, such as
 * reading the picture back.
 */
#include <gtest/gtest.h>

#include "support/headless_screen.hpp"
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "gfx/backends/headless/headless_backend.hpp"
#include "gfx/pixels.hpp"
#include "gfx/target.hpp"
#include "gfx/image.hpp"
#include "gfx/primitives.hpp"
#include "gfx/screen.hpp"
#include "tests/support/picture_check.hpp"

// Allocation failure on demand, for the calling thread only (the display's
// update thread keeps allocating normally): a count of allocations still
// allowed, or -1 for no limit. The replacements stay out of line so that the
// compiler never pairs an inlined malloc with an inlined free.
namespace {
thread_local long t_allocations_left = -1;
}

// Replaces the allocator for the whole program this is linked into. With an allowance of 2, two
// calls succeed and count it down to 0, and the third throws; -1 passes both tests and is left
// unchanged.
__attribute__((noinline)) void* operator new(std::size_t n) {
    if (t_allocations_left == 0) throw std::bad_alloc();
    if (t_allocations_left > 0) --t_allocations_left;
    // malloc(0) may return null, which the next line would take for a failure, so an empty request
    // asks for one byte.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
__attribute__((noinline)) void* operator new[](std::size_t n) { return operator new(n); }
// Goes through the throwing form so that nothrow allocations use up the same allowance, then turns
// the exception into the null pointer its callers expect.
__attribute__((noinline)) void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
__attribute__((noinline)) void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept {
    return operator new(n, tag);
}
// Every operator new here gets its memory from malloc, so each matching delete has to hand it to
// free. The sized forms further down ignore the size, which free does not need.
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace gfx;
using picture::Picture;

namespace {

// The three colours must stay distinct: tests tell open ground, border and filled pixels apart by
// exact value, alpha included.
constexpr Color paper = 0xFF203040u;
constexpr Color wall = 0xFF32327Fu;
constexpr Color paint = 0xFFE0C010u;

class FloodFillTest : public HeadlessScreenTest {
protected:
    // Makes an image of the picture's size and copies the pixels in. The picture itself stays
    // untouched, so a test can go on to derive its expected result from it.
    Image* canvas(const Picture& p) {
        Image* image = keep(image_create(p.width, p.height, 0, 0, 0));
        if (image != nullptr) picture::write(picture::view(*image), p);
        return image;
    }
};

// The width is widened to size_t before the multiplication, so the product is not computed in int.
Picture blank(int w, int h, Color c = paper) { return Picture{w, h, std::vector<Color>(static_cast<std::size_t>(w) * h, c)}; }

// Both corners are inclusive, and the corner pixels are simply written twice. The frequent outline
// from (5, 4) to (30, 20) therefore encloses columns 6 to 29 and rows 5 to 19.
void outline(Picture& p, int x1, int y1, int x2, int y2, Color c) {
    for (int x = x1; x <= x2; ++x) p.at(x, y1) = p.at(x, y2) = c;
    for (int y = y1; y <= y2; ++y) p.at(x1, y) = p.at(x2, y) = c;
}

// The 4-connected pixels reachable from (sx, sy) without stepping on a
// pixel equal to `border`, found one pixel at a time.
std::vector<bool> reference_region(const Picture& p, int sx, int sy, Color border) {
    std::vector<bool> in(p.pixels.size(), false);
    // A start outside the picture or on the border yields an empty region, which makes
    // reference_fill return the picture unchanged. The range tests come first because p.at must
    // not be asked for a pixel outside.
    if (sx < 0 || sy < 0 || sx >= p.width || sy >= p.height || p.at(sx, sy) == border) return in;
    std::deque<std::pair<int, int>> queue{{sx, sy}};
    // Pixels are marked when they are queued, not when they are taken out, so a pixel with several
    // reached neighbours enters the queue once.
    in[static_cast<std::size_t>(sy) * p.width + sx] = true;
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        // No diagonal steps: a border whose pixels touch only at their corners must hold.
        const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= p.width || n[1] >= p.height) continue;
            const std::size_t i = static_cast<std::size_t>(n[1]) * p.width + n[0];
            if (in[i] || p.at(n[0], n[1]) == border) continue;
            in[i] = true;
            queue.emplace_back(n[0], n[1]);
        }
    }
    return in;
}

// Works on its own copy of the picture. The whole region is found before any pixel is recoloured,
// so a fill colour equal to the border cannot cut the search short.
Picture reference_fill(Picture p, int sx, int sy, Color fill, Color border) {
    const auto in = reference_region(p, sx, sy, border);
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i]) p.pixels[i] = fill;
    }
    return p;
}

TEST_F(FloodFillTest, FillsTheRegionBoundedByTheBorderColour) {
    struct Case {
        const char* name;
        std::function<Picture()> picture;
        float x, y;
        Color colour, border;
        std::int32_t flags;
        Color expected_border;  // the border the fill must have used
    };
    // Shared by several cases: one closed box with open ground inside and outside it.
    auto boxed = [] {
        Picture p = blank(40, 30);
        outline(p, 5, 4, 30, 20, wall);
        return p;
    };
    const std::vector<Case> cases = {
        {"inside a closed outline", boxed, 10, 10, paint, wall, 0, wall},
        {"outside a closed outline", boxed, 2, 25, paint, wall, 0, wall},
        {"started on the border: nothing", boxed, 5, 10, paint, wall, 0, wall},
        {"started left of the target: nothing", boxed, -1, 10, paint, wall, 0, wall},
        {"started below the target: nothing", boxed, 10, 29.5f, paint, wall, 0, wall},
        {"a border differing only in alpha is filled over", [] {
             // The outline becomes 0x0032327F while the border asked for is 0xFF32327F. As they
             // differ in alpha, the fill crosses the outline and covers the whole target.
             Picture p = blank(40, 30);
             outline(p, 5, 4, 30, 20, wall & 0x00FFFFFFu);
             return p;
         }, 10, 10, paint, wall, 0, wall},
        {"fill colour equal to the border", boxed, 10, 10, wall, wall, 0, wall},
        {"flag bit 30: the fill colour is the border", [] {
             // The start (10, 16) lies between the two boxes. With paint as the border, the fill
             // stays in the outer box and paints over the inner one; had wall been used, it would
             // leave the inner box alone and spill out through the outer one.
             Picture p = blank(40, 30);
             outline(p, 5, 4, 30, 20, paint);
             outline(p, 8, 7, 12, 12, wall);
             return p;
         }, 10, 16, paint, wall, flag_no_border, paint},
        {"flag bit 31: the foreground colour", boxed, 10, 10, paint, wall, flag_no_colour, wall},
        {"an area already in the fill colour is filled through", [boxed] {
             // Columns 6 to 17 of the box already hold the fill colour, and the start is among
             // them. A fill that took painted pixels for finished ones would stop at once and
             // leave columns 18 to 29 bare.
             Picture p = boxed();
             for (int y = 5; y < 20; ++y) {
                 for (int x = 6; x < 18; ++x) p.at(x, y) = paint;
             }
             return p;
         }, 10, 10, paint, wall, 0, wall},
        {"no border at all: the whole target", [] { return blank(17, 9); }, 3, 3, paint, wall, 0, wall},
        {"a one-pixel target", [] { return blank(1, 1); }, 0, 0, paint, wall, 0, wall},
        {"a one-row target split by a wall", [] {
             // Starting at column 20 paints columns 13 to 29; columns 0 to 11 beyond the wall keep
             // their colour.
             Picture p = blank(30, 1);
             p.at(12, 0) = wall;
             return p;
         }, 20, 0, paint, wall, 0, wall},
        {"a one-column target split by a wall", [] {
             Picture p = blank(1, 30);
             p.at(0, 12) = wall;
             return p;
         }, 0, 5, paint, wall, 0, wall},
        {"a comb: many spans to a row", [] {
             // Walls stand on the odd columns down to row 18, so the 21 open columns meet only in
             // row 19. The fill has to go down the first one and climb the other 20 from that row.
             Picture p = blank(41, 20);
             for (int x = 1; x < 41; x += 2) {
                 for (int y = 0; y < 19; ++y) p.at(x, y) = wall;
             }
             return p;
         }, 0, 0, paint, wall, 0, wall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture before = c.picture();
        Image* image = canvas(before);
        flood_fill(image, c.x, c.y, c.colour, c.border, "", 0, c.flags);
        // With this flag the colour argument is ignored and the image's foreground is expected
        // instead, which here is opaque white.
        const Color used = (c.flags & flag_no_colour) != 0 ? 0xFFFFFFFFu : c.colour;
        // The reference starts from the same rounding as the fill. It matters for the start at y =
        // 29.5: in a target 30 rows high, only rounding up to row 30 puts it outside, where
        // nothing may be drawn.
        const int sx = detail::to_pixel(c.x), sy = detail::to_pixel(c.y);
        EXPECT_TRUE(picture::same(c.name, picture::read(picture::view(*image)),
                                  reference_fill(before, sx, sy, used, c.expected_border)));
    }
}

TEST_F(FloodFillTest, ABorderTouchingOnlyAtCornersHoldsTheFill) {
    constexpr int n = 32;
    Picture p = blank(n, n);
    // As n is even, the diagonals meet in a 2x2 block at (15, 15) to (16, 16), so the four
    // quarters have no gap in the middle to leak through.
    for (int i = 0; i < n; ++i) p.at(i, i) = p.at(n - 1 - i, i) = wall;  // two diagonals: neighbours meet at corners
    struct Case {
        const char* name;
        int x, y;
        // States the expected quarter by geometry, so the result does not depend on
        // reference_region having the right idea of connectedness. For the top quarter, (16, 2)
        // passes because 2 < 16 and 2 < 29.
        std::function<bool(int, int)> inside;
    };
    const Case cases[] = {
        {"top quarter", 16, 2, [](int x, int y) { return y < x && y < n - 1 - x; }},
        {"bottom quarter", 16, 29, [](int x, int y) { return y > x && y > n - 1 - x; }},
        {"left quarter", 2, 16, [](int x, int y) { return x < y && x < n - 1 - y; }},
        {"right quarter", 29, 16, [](int x, int y) { return x > y && x > n - 1 - y; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image* image = canvas(p);
        flood_fill(image, static_cast<float>(c.x), static_cast<float>(c.y), paint, wall, "", 0, 0);
        Picture expected = p;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                if (c.inside(x, y)) expected.at(x, y) = paint;
            }
        }
        EXPECT_TRUE(picture::same(c.name, picture::read(picture::view(*image)), expected));
    }
}

TEST_F(FloodFillTest, TheBootScreenRing) {
    constexpr Color light_blue = 0xFF7F7FD7u, dark_blue = 0xFF32327Fu;
    Image* image = image_create(641, 481, 0, 0, flag_no_colour);
    ASSERT_NE(image, nullptr);
    // Leaves a ring between the outline and the solid inner box: columns 21 to 419 and rows 21 to
    // 321, less columns 60 to 380 of rows 60 to 282.
    fill_box(image, 20, 20, 420, 322, light_blue, 0xFFFF, 0);
    draw_box(image, 20, 20, 420, 322, dark_blue, 0xFFFF, 0);
    fill_box(image, 60, 60, 380, 282, dark_blue, 0xFFFF, 0);
    // Successive flashes, one of them the ring's own colour.
    for (Color flash : {0xFF9A4F12u, light_blue, 0xFF000000u, 0x00FFFFFFu}) {
        SCOPED_TRACE(flash);
        // Read afresh in each round, because a flash is drawn over the result of the one before.
        // The four rectangles below make up the ring without overlapping: full-width strips above
        // and below, then the two sides.
        Picture expected = picture::read(picture::view(*image));
        expected.fill_rect(21, 21, 419, 59, flash);
        expected.fill_rect(21, 283, 419, 321, flash);
        expected.fill_rect(21, 60, 59, 282, flash);
        expected.fill_rect(381, 60, 419, 282, flash);
        flood_fill(image, 21, 21, flash, dark_blue, "", 0, 4);
        EXPECT_TRUE(picture::same("boot ring", picture::read(picture::view(*image)), expected));
    }
    // This image was not handed to keep, so the test destroys it itself.
    image_destroy(image);
}

TEST_F(FloodFillTest, RandomPicturesMatchAPixelByPixelReference) {
    // The fixed seed gives the same pictures on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 rng(777);
    struct Size {
        int w, h;
    };
    // Single pixels, rows and columns are included because their spans touch two or more edges of
    // the target at once.
    const Size sizes[] = {{1, 1}, {1, 25}, {25, 1}, {37, 23}, {64, 64}, {130, 7}};
    const double densities[] = {0.1, 0.3, 0.45, 0.6};
    // Other colours include the border's red, green and blue with another
    // alpha, which must not stop the fill.
    const Color others[] = {paper, wall & 0x00FFFFFFu, wall ^ 0x80000000u, paint, 0xFFFFFFFFu};
    for (const Size& size : sizes) {
        for (double density : densities) {
            for (int round = 0; round < 6; ++round) {
                Picture p = blank(size.w, size.h);
                std::bernoulli_distribution is_wall(density);
                // The range is the index range of the five entries in others; change both
                // together.
                std::uniform_int_distribution<int> other(0, 4);
                for (Color& c : p.pixels) c = is_wall(rng) ? wall : others[other(rng)];
                // The start may fall on a wall, in which case the reference expects the picture
                // unchanged.
                std::uniform_int_distribution<int> px(0, size.w - 1), py(0, size.h - 1);
                const int sx = px(rng), sy = py(rng);
                Image* image = canvas(p);
                flood_fill(image, static_cast<float>(sx), static_cast<float>(sy), paint, wall, "", 0, 0);
                const std::string name = "random " + std::to_string(size.w) + "x" + std::to_string(size.h) + " d" +
                                         std::to_string(density) + " r" + std::to_string(round);
                // Stops at the first mismatch rather than reporting up to 144 pictures; the name
                // tells which size, density and round it was.
                ASSERT_TRUE(picture::same(name, picture::read(picture::view(*image)),
                                          reference_fill(p, sx, sy, paint, wall)));
            }
        }
    }
}

TEST_F(FloodFillTest, PatternTileIsTheFirst256BytesOfTheText) {
    std::string long_text(300, '\0');
    // As 37 is odd, the first 256 bytes are all different, so a tile read from a wrong offset
    // shows up.
    for (std::size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>(i * 37 + 11);
    struct Case {
        const char* name;
        std::string text;
        std::int32_t mode;
    };
    // The short text has 56 bytes, that is 14 pixels of four bytes: the tile's first row of eight
    // and six pixels of the second. The pixels after those are expected to be zero.
    const Case cases[] = {
        {"text longer than the tile: only its first 256 bytes", long_text, 1},
        {"exactly 256 bytes", long_text.substr(0, 256), 1},
        {"a short text: zero beyond its end", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123", 1},
        {"an empty text: all zero", "", 1},
        {"mode 0 ignores the text", long_text, 0},
        {"any other mode is solid", long_text, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p = blank(50, 40);
        outline(p, 3, 2, 45, 37, wall);
        Image* image = canvas(p);
        flood_fill(image, 20, 20, paint, wall, c.text, c.mode, 0);
        std::uint8_t tile[256] = {};
        std::memcpy(tile, c.text.data(), std::min<std::size_t>(c.text.size(), 256));
        Picture expected = p;
        // Found on the picture before filling, since pattern pixels may take any value and could
        // not be told from the rest afterwards.
        const auto region = reference_region(p, 20, 20, wall);
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                if (!region[static_cast<std::size_t>(y) * p.width + x]) continue;
                Color v = paint;
                // The tile is 8x8 pixels of four bytes, 32 bytes to a row, and is anchored at the
                // target's origin, not at the start of the fill. Pixel (20, 20) takes tile
                // position (4, 4), which is byte 4 * 32 + 4 * 4 = 144.
                if (c.mode == 1) std::memcpy(&v, tile + (y % 8) * 32 + (x % 8) * 4, 4);
                expected.at(x, y) = v;
            }
        }
        EXPECT_TRUE(picture::same(c.name, picture::read(picture::view(*image)), expected));
    }
}

TEST_F(FloodFillTest, PatternTileRowsHoldPixelsOfTheTargetsSize) {
    std::string text(256, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(0x80 ^ (i * 29));
    for (std::int32_t depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        // The depth is fixed when a screen is opened, so the open screen has to go before the next
        // depth can be tried.
        screen_close();
        ASSERT_EQ(screen_open(48, 40, depth, 1, 0, 0), Status::Ok) << screen_open_failure();
        const std::int32_t bpp = (depth + 7) / 8;
        const auto s = detail::screen_page_surface(0);
        ASSERT_TRUE(s.has_value());
        const Color border = 0xFFFFA5C3u;  // 0xC3 or 0xA5C3 or all of it, by pixel size
        // A null image sends the drawing to the screen, whose page 0 is read back through s.
        draw_box(nullptr, 4, 3, 40, 30, border, 0xFFFF, 0);
        flood_fill(nullptr, 10, 10, paint, border, text, 1, 0);
        // Mismatches are counted and reported once, so a wrong tile does not print a message for
        // every pixel.
        std::size_t wrong = 0;
        for (std::int32_t y = 0; y < s->height; ++y) {
            for (std::int32_t x = 0; x < s->width; ++x) {
                Color expected = 0;  // the page as opened
                if ((x == 4 || x == 40) && y >= 3 && y <= 30) expected = border;
                if ((y == 3 || y == 30) && x >= 4 && x <= 40) expected = border;
                if (x > 4 && x < 40 && y > 3 && y < 30) {
                    // Tile rows are eight pixels of the target's own size, so their length in
                    // bytes changes with the depth. Pixel (10, 10) is tile position (2, 2), the
                    // 18th pixel counted from 0, and starts at byte 18, 36 or 72 for one, two or
                    // four bytes a pixel.
                    std::memcpy(&expected, text.data() + ((y % 8) * 8 + (x % 8)) * bpp, static_cast<std::size_t>(bpp));
                }
                // A 32-bit page opens as opaque black. The pattern is not affected: the 256 bytes
                // of the text are all different, so no four of them make a zero pixel.
                if (depth == 32 && expected == 0) expected = 0xFF000000u;
                // Keeps just the bits a narrow pixel can store. The test for bpp < 4 also avoids a
                // shift by 32, which is undefined for a 32-bit value.
                if (bpp < 4) expected &= (1u << (8 * bpp)) - 1;
                wrong += detail::get_pixel(*s, x, y) != expected;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(FloodFillTest, StartCanBeRelativeToTheLastPoint) {
    Picture p = blank(40, 30);
    outline(p, 5, 4, 30, 20, wall);
    Image* image = canvas(p);
    // The point lies outside the box and is drawn in the colour already there, so it moves the
    // last point without changing the picture, and p still serves as the reference.
    draw_point(image, 1, 25, paper, 0, 0);  // the last point is now (1, 25)
    // The start is (1 + 9, 25 - 15) = (10, 10), inside the box. Taken as absolute, (9, -15) would
    // be above the target and nothing would be filled.
    flood_fill(image, 9, -15, paint, wall, "", 0, 2);
    EXPECT_TRUE(picture::same("relative", picture::read(picture::view(*image)), reference_fill(p, 10, 10, paint, wall)));
}

// A single corridor one pixel wide snaking up and down through every other
// column: some 150,000 pixels in a row of 1-pixel spans, each reached only
// from the one before it.
Picture serpentine(int w, int h) {
    Picture p = blank(w, h);
    for (int x = 1; x < w; x += 2) {
        // The gaps alternate: wall 1 is open at the bottom, wall 3 at the top, and so on. The way
        // from (0, 0) thus runs the full height of every open column.
        const bool gap_at_bottom = (x / 2) % 2 == 0;
        for (int y = 0; y < h; ++y) p.at(x, y) = wall;
        p.at(x, gap_at_bottom ? h - 1 : 0) = paper;
    }
    return p;
}

TEST_F(FloodFillTest, ADeepSerpentineFillsOnASmallStack) {
    if (gfx::detail::update_cycles_inline()) GTEST_SKIP() << "this platform runs no threads (the browser build)";
    const Picture p = serpentine(640, 480);
    Image* image = canvas(p);
    // A thread with a quarter of a megabyte of stack: far too little for
    // recursion along the corridor.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create takes, so
    // the image has to travel through the void pointer.
    auto body = [](void* arg) -> void* {
        flood_fill(static_cast<Image*>(arg), 0, 0, paint, wall, "", 0, 0);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, image), 0);
    // The fill must be finished before the image is read below.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    Picture expected = p;
    // Every paper pixel of the serpentine belongs to the one corridor, so swapping the colour
    // gives the expected picture without a search.
    for (Color& c : expected.pixels) {
        if (c == paper) c = paint;
    }
    EXPECT_TRUE(picture::same("serpentine", picture::read(picture::view(*image)), expected));
}

TEST_F(FloodFillTest, WithoutMemoryNothingIsDrawn) {
    const Picture p = serpentine(64, 48);
    // Worked out before any limit is set, as the reference search allocates too.
    const Picture filled = reference_fill(p, 0, 0, paint, wall);
    int refused = 0, done = 0;
    // Raising the allowance one at a time makes the fill fail at its first allocation, then its
    // second, and so on until it has enough.
    for (long allowed = 0; allowed <= 64; ++allowed) {
        SCOPED_TRACE(allowed);
        Image* image = canvas(p);
        // The limit covers the fill alone. What is left is noted before the reset, and the reset
        // comes before the picture is read back, which needs memory itself.
        t_allocations_left = allowed;
        flood_fill(image, 0, 0, paint, wall, "", 0, 0);
        const bool ran_out = t_allocations_left == 0;
        t_allocations_left = -1;
        const Picture after = picture::read(picture::view(*image));
        // The fill must be all or nothing: a half-drawn picture differs from p, so it goes to the
        // other branch and fails the comparison with the full fill.
        if (after == p) {
            ++refused;
            EXPECT_TRUE(ran_out) << "nothing drawn although memory was there";
        } else {
            ++done;
            EXPECT_TRUE(picture::same("filled", after, filled));
        }
    }
    // More than one refusal shows that a failure after a first successful allocation was met as
    // well; at least one success shows that the loop went far enough to let the fill finish.
    EXPECT_GT(refused, 1);
    EXPECT_GT(done, 0);
}

}  // namespace
