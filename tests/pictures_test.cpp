// The seven pictures in data/: the generator makes them again byte for
// byte, and each one meets what the scenes rely on when it is loaded,
// placed and blended as they do.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "gfx/bmp.hpp"
#include "gfx/font_builtin.hpp"
#include "gfx/image.hpp"
#include "gfx/screen.hpp"
#include "gfx/text.hpp"
#include "tools/picture_file.hpp"

namespace {

namespace fs = std::filesystem;
using gfx::Color;

// The checked-in pictures are tested in two ways: the generators are run into a temporary folder
// and their output compared byte for byte, and the pictures are loaded through gfx and their
// pixels measured. For the second, the fixture opens one headless screen for the whole suite, and
// its helpers load a picture into an image and copy the pixels out. The measuring tests share the
// colour helpers, where magenta marks see-through pixels and luminance separates bright from dark.
// Their limits come from where the scenes place the pictures and how they blend them, so a change
// there must be carried over here.
constexpr const char* picture_names[] = {"frame0.bmp", "frame.bmp",    "glw.bmp", "fnt32b.bmp",
                                         "kelvorn.bmp", "kelvorn2.bmp", "back.bmp"};

// The environment variable takes precedence over the path compiled in, and an empty value counts
// as unset.
fs::path data_dir() {
    const char* env = std::getenv("INTRO_SOURCE_DIR");
    return fs::path(env != nullptr && *env != '\0' ? env : PICTURES_SOURCE_DIR) / "data";
}

// A file that cannot be opened gives an empty vector, not an error; callers check that the
// expected bytes are not empty, or two missing files would compare equal.
std::vector<char> file_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The alpha byte is masked off, so 0xFFFF00FF and 0x00FF00FF are both the key.
bool is_key(Color c) { return (c & 0x00FFFFFFu) == 0x00FF00FFu; }
int channel(Color c, int shift) { return static_cast<int>(c >> shift & 255); }
// The weights 3, 6 and 1 for red, green and blue add up to 10, so the result stays within 0 to
// 255. The border colour 0xFF7F7FD7 gives (127 x 3 + 127 x 6 + 215) / 10 = 135.
int luminance(Color c) { return (channel(c, 16) * 3 + channel(c, 8) * 6 + channel(c, 0)) / 10; }

TEST(PicturesGenerator, MakesDataAgainByteForByte) {
    // mkdtemp writes the folder's real name over the X's, so this must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/pictures_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path out = pattern;
    const std::string command = std::string("'") + MAKE_PICTURES + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    for (const char* name : picture_names) {
        SCOPED_TRACE(name);
        const auto expected = file_bytes(data_dir() / name);
        const auto made = file_bytes(out / name);
        ASSERT_FALSE(expected.empty()) << "missing " << (data_dir() / name);
        EXPECT_TRUE(made == expected)
            << "the generator no longer draws the checked-in " << name << " (" << made.size() << " bytes against "
            << expected.size() << "); the new one is in " << out
            << ". If the change is meant, regenerate data/ with: " << MAKE_PICTURES << " " << data_dir();
        // Matching files go at once, so the folder is empty at the end only if all matched;
        // fs::remove does not delete a folder that still holds something.
        if (made == expected) fs::remove(out / name);
    }
    std::error_code ignored;
    fs::remove(out, ignored);  // kept, with the differing files, when something differs
}

#ifdef MAKE_ICONS
// The Windows program's icon is checked in (the cross-build cannot run the
// generator); the generator must still draw it byte for byte.
TEST(PicturesGenerator, MakesTheWindowsIconAgainByteForByte) {
    char pattern[] = "/tmp/icons_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path out = pattern;
    const std::string command = std::string("'") + MAKE_ICONS + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // data_dir() ends in "data", so its parent is the source root.
    const fs::path checked_in = data_dir().parent_path() / "intro/windows/kelvorn-intro.ico";
    const auto expected = file_bytes(checked_in);
    const auto made = file_bytes(out / "kelvorn-intro.ico");
    ASSERT_FALSE(expected.empty()) << "missing " << checked_in;
    EXPECT_TRUE(made == expected) << "the generator no longer draws the checked-in icon; the new one is in " << out
                                  << ". If the change is meant: cp " << (out / "kelvorn-intro.ico") << " "
                                  << checked_in;
    // The folder still holds the icon just compared, so it takes remove_all to delete it.
    if (made == expected) fs::remove_all(out);
}
#endif

// The screen is opened once, before the first test, and closed after the last. Tests share it but
// keep their own images, which they must destroy themselves unless pixels() does it for them.
class Pictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gfx::screen_request_backend("Headless");
        ASSERT_EQ(gfx::screen_open(640, 480, 32, 2, 0, 0), gfx::Status::Ok) << gfx::screen_open_failure();
    }
    static void TearDownTestSuite() {
        gfx::screen_close();
        gfx::screen_request_backend("");
    }

    // Loads the picture into a fresh Image of the size the intro creates for
    // it, as the intro does.
    static gfx::Image* load(const char* name, std::int32_t width, std::int32_t height) {
        gfx::Image* image = gfx::image_create(width, height, 0, 0, gfx::flag_no_colour);
        // The check is EXPECT with an explicit return, since ASSERT cannot be used in a function
        // that returns a value. After a failed load the image is still returned, with the failure
        // recorded; the caller owns it either way.
        EXPECT_NE(image, nullptr);
        if (image == nullptr) return nullptr;
        EXPECT_EQ(gfx::image_load_bmp((data_dir() / name).string(), image), gfx::Status::Ok) << name;
        return image;
    }
    // The pixels are copied out before the image is destroyed, so the result outlives it. If no
    // image could be created the result is empty, and the size checks in the tests then fail.
    static tools::Pixels pixels(const char* name, std::int32_t width, std::int32_t height) {
        gfx::Image* image = load(name, width, height);
        if (image == nullptr) return {};
        tools::Pixels out = tools::image_pixels(*image);
        gfx::image_destroy(image);
        return out;
    }
};

TEST_F(Pictures, EachLoadsWithTheSizeTheScenesExpect) {
    // Several images are created one pixel larger than their picture, 641 wide for 640 for
    // example. After loading, the size must be the picture's own, not the one asked for at
    // creation.
    const struct {
        const char* name;
        std::int32_t created_w, created_h, width, height;
    } cases[] = {
        {"frame0.bmp", 641, 480, 640, 480}, {"frame.bmp", 641, 480, 640, 480},     {"glw.bmp", 121, 61, 121, 61},
        {"fnt32b.bmp", 864, 18, 864, 18},   {"kelvorn.bmp", 641, 241, 640, 240},  {"kelvorn2.bmp", 641, 241, 640, 240},
        {"back.bmp", 801, 601, 800, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tools::Pixels p = pixels(c.name, c.created_w, c.created_h);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.data.size(), static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
    }
}

TEST_F(Pictures, FrameWindowShowsTheWholeBorderAndOnlyNoise) {
    // Screen pixels, ends included: the simulated screen with its border, and
    // the noise around it, where the boot canvas lies at (99, 64).
    constexpr int border_l = 119, border_t = 84, border_r = 519, border_b = 386;
    // With both ends included the noise is 448 x 384 pixels and the border 401 x 303, starting 20
    // pixels further in on the left and top.
    constexpr int noise_l = 99, noise_t = 64, noise_r = 546, noise_b = 447;
    for (const char* name : {"frame0.bmp", "frame.bmp"}) {
        SCOPED_TRACE(name);
        const tools::Pixels p = pixels(name, 641, 480);
        ASSERT_EQ(p.width, 640);
        ASSERT_EQ(p.height, 480);

        int border_hidden = 0, outside_noise = 0, keys = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const bool key = is_key(p.at(x, y));
                keys += key;
                // The inner rectangle must be see-through throughout, and nothing outside the
                // outer one may be. In the band between them either is allowed, which leaves room
                // for the shape of the window's rim.
                if (!key && x >= border_l && x <= border_r && y >= border_t && y <= border_b) ++border_hidden;
                if (key && (x < noise_l || x > noise_r || y < noise_t || y > noise_b)) ++outside_noise;
            }
        }
        EXPECT_EQ(border_hidden, 0) << "frame pixels over the simulated screen or its border";
        EXPECT_EQ(outside_noise, 0) << "see-through pixels where the canvas has no noise";

        // One window: every key pixel is reached from the middle through key
        // pixels, so no stray see-through dot sits in the case.
        std::vector<std::uint8_t> seen(p.data.size(), 0);
        // A flood fill from the middle of the picture, index 153920. Pixels are marked when they
        // are pushed, not when they are popped, so none enters the list twice and reached counts
        // distinct pixels.
        std::vector<int> todo{240 * 640 + 320};
        seen[todo.back()] = 1;
        int reached = 0;
        while (!todo.empty()) {
            const int at = todo.back();
            todo.pop_back();
            ++reached;
            const int x = at % 640, y = at / 640;
            // Diagonal neighbours do not connect, so a see-through dot that touches the window at
            // a corner alone still counts as stray.
            for (const auto& [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
                // Without this test, x = -1 would turn into the last pixel of the row above.
                if (nx < 0 || ny < 0 || nx >= 640 || ny >= 480) continue;
                const int next = ny * 640 + nx;
                if (!seen[next] && is_key(p.data[next])) {
                    seen[next] = 1;
                    todo.push_back(next);
                }
            }
        }
        EXPECT_EQ(reached, keys);
    }
}

TEST_F(Pictures, OnlyThePowerLightChangesBetweenTheFrames) {
    const tools::Pixels off = pixels("frame0.bmp", 641, 480), on = pixels("frame.bmp", 641, 480);
    ASSERT_EQ(off.data.size(), on.data.size());
    // The bounds start inside out, so if no pixel differs right stays below left and the assertion
    // after the loop reports it.
    int left = 640, right = -1, top = 480, bottom = -1;
    long red_off = 0, red_on = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (off.at(x, y) == on.at(x, y)) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
            // Red is summed over the differing pixels alone, so the rest of the frame cannot hide
            // the change.
            red_off += channel(off.at(x, y), 16);
            red_on += channel(on.at(x, y), 16);
        }
    }
    ASSERT_GE(right, left) << "the two frames are the same: the light is not lit";
    EXPECT_LE(right - left, 64);
    EXPECT_LE(bottom - top, 64);
    // The simulated screen's border ends at row 386, so a light that starts below row 400 is clear
    // of it.
    EXPECT_GT(top, 400) << "the light belongs below the window";
    EXPECT_GT(red_on, red_off);
}

TEST_F(Pictures, GlareFadesIntoTheKeyWithoutAnEdge) {
    const tools::Pixels p = pixels("glw.bmp", 121, 61);
    ASSERT_EQ(p.width, 121);
    ASSERT_EQ(p.height, 61);
    // The glare lies mostly on the light-blue border (0xFF7F7FD7), blended at
    // alpha 66: d + floor((s - d) x 67 / 256) per byte.
    constexpr Color border = 0xFF7F7FD7u;
    int shown = 0, brightest = 0, worst_step = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const Color c = p.at(x, y);
            const bool edge_of_picture = x == 0 || y == 0 || x == p.width - 1 || y == p.height - 1;
            if (is_key(c)) continue;
            ++shown;
            // A visible pixel on the picture's edge is already a failure, and skipping it keeps
            // the neighbour reads below inside the picture.
            if (edge_of_picture) {
                ADD_FAILURE() << "glare cut by the picture's edge at " << x << ", " << y;
                continue;
            }
            brightest = std::max(brightest, luminance(c));
            const bool fringe = is_key(p.at(x - 1, y)) || is_key(p.at(x + 1, y)) || is_key(p.at(x, y - 1)) ||
                                is_key(p.at(x, y + 1));
            if (!fringe) continue;
            for (int shift : {0, 8, 16}) {
                const int d = channel(border, shift), s = channel(c, shift);
                // Dividing by 256.0 and flooring rounds negative differences down, where integer
                // division would round towards zero. For s = 100 and d = 127, -27 x 67 / 256 is
                // -7.07 and becomes -8.
                const int step = static_cast<int>(std::floor((s - d) * 67 / 256.0));
                worst_step = std::max(worst_step, std::abs(step));
            }
        }
    }
    EXPECT_GT(shown, 1500);
    EXPECT_GE(brightest, 230) << "no bright middle";
    // A limit of 12 lets a rim channel lie from 45 below to 49 above the border's: 49 x 67 / 256
    // floors to 12, while 50 gives 13.
    EXPECT_LE(worst_step, 12) << "the glare's rim shows as an edge on the border";
}

TEST_F(Pictures, FontDrawsEachGlyphInItsCell) {
    gfx::Image* font = load("fnt32b.bmp", 864, 18);
    ASSERT_NE(font, nullptr);
    // The font header as the intro writes it, at the start of the pixel data.
    auto bytes = gfx::image_bytes(*font);
    // The first byte tells which image header is in use, and with it whether the pixel data starts
    // at byte 32 or byte 4.
    const std::size_t start = bytes[0] == 7 ? 32 : 4;
    bytes[start] = 0;
    bytes[start + 1] = 32;
    bytes[start + 2] = 127;
    // Bytes 3 to 98 are 96 entries, one for each code from 32 to 127, all 8 like the cells
    // measured below.
    for (std::size_t i = 3; i < 99; ++i) bytes[start + i] = 8;

    std::string all;
    for (int code = 32; code <= 127; ++code) all += static_cast<char>(code);
    constexpr Color ground = 0xFF000000u;
    // The target has room for 96 cells of 8 pixels plus 8 spare pixels on each side, which show
    // whether anything is drawn outside the text.
    gfx::Image* target = gfx::image_create(8 * 96 + 16, 17, ground, 0, 0);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(gfx::draw_text(target, 8, 0, 4, all, 0, font, gfx::BlitMode::Transparent), gfx::Status::Ok);
    const tools::Pixels drawn = tools::image_pixels(*target);
    gfx::image_destroy(target);
    gfx::image_destroy(font);
    ASSERT_EQ(drawn.width, 8 * 96 + 16);

    for (int y = 0; y < 17; ++y)
        for (int x : {0, 1, 2, 3, 4, 5, 6, 7, 8 * 97, 8 * 97 + 7}) EXPECT_EQ(drawn.at(x, y), ground) << x << ", " << y;

    // Ink is the chrome (bright), the outline dark; the built-in glyph's rows
    // appear doubled from the second row on, the glyph moved sideways as a
    // whole (to centre it) but kept inside its cell.
    for (int code = 32; code <= 127; ++code) {
        SCOPED_TRACE(code);
        // The text starts at x = 8, so code 65 has its cell at 8 + 8 x 33 = 272.
        const int left = 8 + 8 * (code - 32);
        const std::uint8_t* glyph = &gfx::detail::builtin_font[code * 8];
        bool matched = false;
        // Each sideways shift is tried until one reproduces the whole cell; a single shift must
        // fit all rows, so a distorted glyph matches none.
        for (int shift = -7; shift <= 7 && !matched; ++shift) {
            bool same = true;
            for (int y = 0; y < 17 && same; ++y) {
                for (int x = 0; x < 8 && same; ++x) {
                    // Rows 1 and 2 come from glyph row 0, and rows 15 and 16 from row 7. Row 0
                    // must hold no ink, and gx is checked before it is used as a bit number; bit 0
                    // is the leftmost column.
                    const int gx = x - shift, gy = (y - 1) / 2;
                    const bool expected = y >= 1 && gx >= 0 && gx < 8 && (glyph[gy] >> gx & 1);
                    const Color c = drawn.at(left + x, y);
                    // A dark outline pixel counts as no ink here, so the outline may lie anywhere
                    // in the cell as far as this match goes; the loop below checks its place.
                    same = expected == (c != ground && luminance(c) >= 70);
                }
            }
            matched = same;
        }
        EXPECT_TRUE(matched) << "glyph " << static_cast<char>(code) << " is not where it belongs";

        int ink = 0, stray = 0;
        for (int y = 0; y < 17; ++y) {
            for (int x = 0; x < 8; ++x) {
                const Color c = drawn.at(left + x, y);
                if (c == ground) continue;
                EXPECT_FALSE(is_key(c));
                if (luminance(c) >= 70) {
                    ++ink;
                    continue;
                }
                // A dark pixel needs ink among its eight neighbours within the same cell. Ink in
                // the next cell does not count, so an outline that spills over from a neighbouring
                // glyph is stray.
                bool near_ink = false;
                for (int ny = y - 1; ny <= y + 1; ++ny)
                    for (int nx = x - 1; nx <= x + 1; ++nx)
                        if (ny >= 0 && ny < 17 && nx >= 0 && nx < 8 && drawn.at(left + nx, ny) != ground &&
                            luminance(drawn.at(left + nx, ny)) >= 70)
                            near_ink = true;
                stray += !near_ink;
            }
        }
        EXPECT_EQ(stray, 0) << "outline pixels away from the glyph";
        // Code 32 is the space and may be blank.
        if (code > 32) {
            EXPECT_GT(ink, 0);
        }
    }
}

TEST_F(Pictures, LogosAreKeyedAndNeverAddOntoEachOther) {
    const tools::Pixels logo = pixels("kelvorn.bmp", 641, 241), logo2 = pixels("kelvorn2.bmp", 641, 241);
    ASSERT_EQ(logo.width, 640);
    ASSERT_EQ(logo2.width, 640);
    // The entries refer to the two pictures above without copying them. x and y are where each
    // logo's top left corner lies on the 640 x 480 screen.
    const struct {
        const tools::Pixels& p;
        int x, y;
    } placed[] = {{logo, 0, 120}, {logo2, 160, 60}};

    std::vector<int> covered(640 * 480, 0);
    for (const auto& l : placed) {
        int letters = 0;
        for (int y = 0; y < l.p.height; ++y) {
            for (int x = 0; x < l.p.width; ++x) {
                if (is_key(l.p.at(x, y))) continue;
                ++letters;
                const int sx = l.x + x, sy = l.y + y;
                // The second logo starts at x = 160, so its columns from 480 on fall beyond the
                // right edge. Without this test they would be counted at the start of the next
                // row.
                if (sx < 640 && sy < 480) ++covered[sy * 640 + sx];
            }
        }
        EXPECT_GT(letters, 5000);
        EXPECT_TRUE(is_key(l.p.at(0, 0)) && is_key(l.p.at(639, 239)));
    }
    // A logo adds at most one to a pixel, so with two logos a 2 is precisely an overlap.
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 2), 0) << "the logos overlap on the screen";
    int off_screen = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 480; x < 640; ++x) off_screen += !is_key(logo2.at(x, y));
    EXPECT_EQ(off_screen, 0) << "parts of the second logo that the screen never shows";
}

TEST_F(Pictures, BackgroundIsDarkAndPatterned) {
    const tools::Pixels p = pixels("back.bmp", 801, 601);
    ASSERT_EQ(p.data.size(), 800u * 600u);
    int highest = 0, darkest = 255, lightest = 0;
    double sum = 0, sum2 = 0;
    for (Color c : p.data) {
        // The brightest single channel is tracked apart from luminance, since a strong blue barely
        // raises luminance but would still saturate. At the limit of 120, adding the picture to
        // itself gives 240, still below 255.
        for (int shift : {0, 8, 16}) highest = std::max(highest, channel(c, shift));
        const int l = luminance(c);
        darkest = std::min(darkest, l);
        lightest = std::max(lightest, l);
        sum += l;
        sum2 += static_cast<double>(l) * l;
    }
    const double mean = sum / static_cast<double>(p.data.size());
    // The standard deviation is the root of the mean square less the squared mean. Pixels half at
    // 20 and half at 40 give sqrt(1000 - 900) = 10. Range and spread are both tested because a few
    // bright dots on a flat ground would pass the first but not the second.
    const double spread = std::sqrt(sum2 / static_cast<double>(p.data.size()) - mean * mean);
    EXPECT_LE(highest, 120) << "added to itself it would wash out";
    EXPECT_GT(lightest - darkest, 30) << "no pattern to see";
    EXPECT_GT(spread, 6.0);
}

}  // namespace
