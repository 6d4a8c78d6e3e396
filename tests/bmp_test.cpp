// image_load_bmp: depths, palettes, destinations, refusals, raw dumps, and
// files written by ImageMagick.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "gfx/backends/headless/headless_backend.hpp"
#include "gfx/bmp.hpp"
#include "gfx/image.hpp"
#include "gfx/image_layout.hpp"
#include "gfx/screen.hpp"
#include "gfx/screen_internal.hpp"
#include "tests/support/emulator.hpp"
#include "tests/support/headless_screen.hpp"

namespace {

using gfx::Color;
using gfx::Image;
using gfx::Status;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A fresh screen for each test, so each starts with an all-black palette
// table.
class Bmp : public HeadlessScreenTest {
protected:
    // Runs once before the first test of the suite. ASSERT_FALSE at the end makes a real failure
    // stop the suite here instead of in the first write_file.
    static void SetUpTestSuite() {
        // A directory of our own under the system's temporary folder.
        std::random_device entropy;
        // create_directory returns false without an error when the name is already taken, so the
        // loop draws another number. A real failure sets the error, which ends the loop and
        // reaches the assertion below.
        std::error_code error;
        do {
            dir_ = (fs::temp_directory_path() / ("bmp_test." + std::to_string(entropy()))).string();
        } while (!fs::create_directory(dir_, error) && !error);
        ASSERT_FALSE(error) << error.message();
    }
    static void TearDownTestSuite() {
        // remove_all gets an error code so that a failed cleanup neither throws nor fails the
        // suite. Setting BMP_TEST_KEEP, to whatever value, leaves the files in place for
        // inspection.
        std::error_code ignored;
        if (std::getenv("BMP_TEST_KEEP") == nullptr) fs::remove_all(dir_, ignored);
    }
    // Tests reuse names such as "bad.bmp" from case to case, so an older, longer file must be
    // truncated. The stream closes when the function returns, which puts all bytes on disk before
    // the caller loads the path.
    static std::string write_file(const std::string& name, const Bytes& bytes) {
        const std::string path = (fs::path(dir_) / name).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::string dir_;
};
// One directory serves the whole suite. It is static because the suite-level set-up and tear-down
// run without a test object.
std::string Bmp::dir_;

// Writes low byte first, whatever the host's own order. It overwrites in place and does not grow
// the vector, so b must already reach at + 1.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// As put16, with four bytes: 40 becomes 28 00 00 00 in hexadecimal. Negative widths and heights
// are passed as their unsigned bit pattern.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Copies with memcpy because p may be unaligned, as at offsets 10 or 14 of a file header. The
// bytes are taken in host order, so this reads back what put32 wrote only on a little-endian host.
std::uint32_t get32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A BMP as this test writes it. `values` holds |height| rows of `width`
// values from the top: palette indices, or 0xAARRGGBB colours at 24 and 32 bits.
struct BmpFile {
    std::int32_t width = 1, height = 1;  // negative height: rows stored top-down
    std::uint16_t bits = 24;
    // Tests that supply masks set this to 3 themselves. encode writes both fields as given and
    // does not check that they agree.
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    std::vector<std::uint32_t> masks;    // right after the information header
    std::vector<std::uint32_t> values;
    std::size_t gap = 0;                 // bytes between the palette and the pixels
};

// Rounds the row's bits up to whole 32-bit words. Ten pixels at 1 bit give (10 + 31) / 32 = 1
// word, 4 bytes; three at 24 bits give (72 + 31) / 32 = 3 words, 12 bytes; width 0 gives 0. The
// 64-bit width keeps the product from overflowing.
std::size_t padded_row(std::int64_t width, int bits) { return static_cast<std::size_t>((width * bits + 31) / 32 * 4); }

// Builds the whole file in memory: 14 bytes of file header, 40 of information header, then masks,
// palette, gap and rows. Header fields not set here stay zero, among them the colour count at 46,
// so the palette's length shows only through the pixel offset. The caller must supply |height| x
// width values.
Bytes encode(const BmpFile& f) {
    // Widened before abs, since the most negative 32-bit height has no positive 32-bit
    // counterpart.
    const std::size_t rows = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(f.height)));
    const std::size_t row_bytes = padded_row(f.width, f.bits);
    // Two palette entries give 54 + 8 = 62; three masks and no palette give 54 + 12 = 66.
    const std::size_t offset = 54 + 4 * f.masks.size() + 4 * f.palette.size() + f.gap;
    // The zero fill matters twice: the 1-bit and 4-bit cases below OR their pixels into the bytes,
    // and the padding at the end of a row is left as it is here.
    Bytes b(offset + rows * row_bytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, static_cast<std::uint32_t>(offset));
    put32(b, 14, 40);
    put32(b, 18, static_cast<std::uint32_t>(f.width));
    put32(b, 22, static_cast<std::uint32_t>(f.height));
    put16(b, 26, 1);
    put16(b, 28, f.bits);
    put32(b, 30, f.compression);
    std::size_t at = 54;
    // The position is advanced first and the old one used for the write, so masks land at 54, 58
    // and 62, and the palette continues right behind the last one.
    for (std::uint32_t m : f.masks) put32(b, (at += 4) - 4, m);
    for (std::uint32_t p : f.palette) put32(b, (at += 4) - 4, p);
    for (std::size_t y = 0; y < rows; ++y) {
        // values run from the top, while a positive height stores the bottom row first. With three
        // rows, row 0 of the picture goes to stored row 2; with a negative height it stays at 0.
        const std::size_t stored = f.height < 0 ? y : rows - 1 - y;
        std::uint8_t* row = b.data() + offset + stored * row_bytes;
        for (std::size_t x = 0; x < static_cast<std::size_t>(f.width); ++x) {
            const std::uint32_t v = f.values[y * static_cast<std::size_t>(f.width) + x];
            switch (f.bits) {
                // The leftmost pixel takes the highest bit. Pixel 9 goes to byte 1 with a shift of
                // 7 - 1 = 6, which is 0x40.
                case 1: row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | ((v & 1) << (7 - x % 8))); break;
                // Two pixels share a byte: an even x takes the high half, an odd x the low half.
                case 4: row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | ((v & 15) << (x % 2 ? 0 : 4))); break;
                case 8: row[x] = static_cast<std::uint8_t>(v); break;
                // The file order is blue, green, red, so 0x302010 is stored as 10 20 30. The top
                // byte of the value is dropped.
                case 24: row[3 * x] = v & 0xFF; row[3 * x + 1] = (v >> 8) & 0xFF; row[3 * x + 2] = (v >> 16) & 0xFF; break;
                // Copies the value in host order, which on a little-endian host gives blue, green,
                // red, alpha.
                default: std::memcpy(row + 4 * x, &v, 4); break;
            }
        }
    }
    return b;
}

// The colours a loader must produce for `f` (palette entries looked up here).
std::vector<Color> expected_colours(const BmpFile& f) {
    // The result keeps the order of values, top row first, for bottom-up and top-down files alike.
    // Tests can therefore compare it with the loaded Image without looking at the sign of the
    // height.
    std::vector<Color> out;
    for (std::uint32_t v : f.values) {
        if (f.bits <= 8) {
            // at() throws on an index outside the file's palette, so this helper suits only files
            // whose indices all have an entry. Palette colours come out fully opaque.
            out.push_back(0xFF000000u | f.palette.at(v));
        } else if (f.bits == 24) {
            out.push_back(0xFF000000u | (v & 0xFFFFFF));
        } else {
            // At 32 bits the alpha of the file is kept as it is, even when it is 0.
            out.push_back(v);
        }
    }
    return out;
}

// The same seed gives the same picture on each run, so a failing case can be repeated. Palette
// entries are drawn before the pixels, so both depend on the order of the two loops.
BmpFile random_file(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t seed) {
    std::mt19937 rng(seed);
    BmpFile f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    // 1, 4 and 8 bits give full palettes of 2, 16 and 256 entries. Zero marks direct colour and
    // also selects the kind of value drawn below.
    const std::uint32_t colours = bits <= 8 ? (1u << bits) : 0;
    for (std::uint32_t i = 0; i < colours; ++i) f.palette.push_back(rng() & 0xFFFFFF);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(std::abs(height));
    // Indices are reduced to the palette's range. At 24 bits the value still has a random top
    // byte, which encode drops and expected_colours masks off. A width or height of 0 leaves
    // values empty.
    for (std::size_t i = 0; i < count; ++i) f.values.push_back(colours != 0 ? rng() % colours : rng());
    return f;
}

// A view borrows the pixels and does not own them. Take a new one after a load, because the load
// may replace the Image's block and leave the old pointer dangling.
struct ImageView {
    std::int32_t width = 0, height = 0, pitch = 0;
    const std::uint8_t* pixels = nullptr;
    // pitch counts bytes, not pixels, and may exceed width x 4. The coordinates are not checked
    // against the size.
    Color at(std::int32_t x, std::int32_t y) const { return get32(pixels + static_cast<std::ptrdiff_t>(y) * pitch + 4 * x); }
};

// Works for both storage forms, since the geometry says how many bytes precede the pixels. When
// there is no geometry the test is marked failed and an empty view with a null pointer returned;
// an ASSERT cannot be used in a function that returns a value.
ImageView view(const Image& image) {
    const auto g = gfx::detail::image_source_geometry(image, 4);
    EXPECT_TRUE(g.has_value());
    if (!g) return {};
    return {g->width, g->height, g->pitch, image.block.get() + g->header};
}

// An Image already in the 32-byte form, filled with `fill`.
Image* long_form_image(std::int32_t width, std::int32_t height, Color fill) {
    // The caller owns the result. Tests hold it in a plain unique_ptr, unlike the Images from
    // image_create, which go back through image_destroy.
    auto* image = new Image;
    // Rows are rounded up to 16 bytes: 641 pixels need 2564 bytes and get 2576, while 4 pixels
    // need exactly 16.
    const std::uint32_t pitch = static_cast<std::uint32_t>((width * 4 + 15) / 16 * 16);
    image->size = 32 + static_cast<std::size_t>(height) * pitch;
    image->block = std::make_unique<std::uint8_t[]>(image->size);
    // Five words are filled in: 7, which the tests use to recognise this form, then bytes per
    // pixel, width, height and pitch at offsets 4 to 16. Bytes 20 to 31 stay zero.
    Bytes header(32, 0);
    put32(header, 0, 7);
    put32(header, 4, 4);
    put32(header, 8, static_cast<std::uint32_t>(width));
    put32(header, 12, static_cast<std::uint32_t>(height));
    put32(header, 16, pitch);
    std::memcpy(image->block.get(), header.data(), 32);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::memcpy(image->block.get() + 32 + static_cast<std::size_t>(y) * pitch + 4 * static_cast<std::size_t>(x), &fill, 4);
        }
    }
    return image;
}

// A file that cannot be opened yields an empty vector rather than an error, so callers check the
// size before they index into it.
Bytes read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Copies header and pixels together, so a comparison also catches changes to the header.
// image.size must match the block, because that many bytes are read.
Bytes snapshot(const Image& image) { return Bytes(image.block.get(), image.block.get() + image.size); }

struct ImageDeleter {
    void operator()(Image* image) const { gfx::image_destroy(image); }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;

// The Image starts in the form with a four-byte header, which a BMP load turns into the long form.
// Its storage is 4 + width x height x 4 bytes, so the default 16 x 8 has 516.
ImagePtr fresh(std::int32_t width = 16, std::int32_t height = 8) {
    return ImagePtr(gfx::image_create(width, height, 0, 0, gfx::flag_no_colour));
}

// Compares the top-left `width` x `height` of `image` with `expected`
// (rows of `expected_width` colours).
::testing::AssertionResult same_pixels(const ImageView& image, const std::vector<Color>& expected,
                                       std::int32_t expected_width, std::int32_t width, std::int32_t height) {
    // Stops at the first difference and names that pixel. A width or height of 0 compares nothing
    // and succeeds, so such cases rely on the separate size checks.
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Steps by the width of the source picture, not of the compared area. When 700 columns
            // are cut to 640, the first pixel of row 1 is expected[700].
            const Color want = expected[static_cast<std::size_t>(y) * static_cast<std::size_t>(expected_width) +
                                        static_cast<std::size_t>(x)];
            if (image.at(x, y) != want) {
                char text[80];
                std::snprintf(text, sizeof text, "pixel (%d, %d) is 0x%08X, expected 0x%08X", x, y,
                              static_cast<unsigned>(image.at(x, y)), static_cast<unsigned>(want));
                return ::testing::AssertionFailure() << text;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// --- Pixel formats -----------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::function<BmpFile()> make;
    std::size_t expected_row_bytes;  // the padded row length of the file
};

// The test checks its own encoder first, against row lengths worked out by hand, so that a mistake
// in encode is not taken for one in the loader. Then the file goes into a newly created Image and
// size and pixels are compared.
TEST_F(Bmp, DecodesEveryDepthIntoAFreshImage) {
    // The widths are chosen so that most rows need padding, and 1-bit rows both within and beyond
    // one 32-bit word occur. Width 0 has no pixels to compare and tests just the resulting size.
    const DecodeCase cases[] = {
        {"1-bit, 10 wide: 2 pixel bytes + 2 padding",
         [] { return random_file(10, 5, 1, 11); }, 4},
        {"1-bit, 33 wide", [] { return random_file(33, 3, 1, 12); }, 8},
        {"4-bit, 5 wide", [] { return random_file(5, 4, 4, 13); }, 4},
        {"8-bit, 2-entry palette black and white",
         [] {
             BmpFile f = random_file(7, 3, 8, 14);
             f.palette = {0x000000, 0xFFFFFF};
             // The values were drawn for 256 entries. Keeping the lowest bit brings them into the
             // two-entry palette, without which expected_colours would throw.
             for (auto& v : f.values) v &= 1;
             return f;
         },
         8},
        {"8-bit, 256 entries", [] { return random_file(9, 6, 8, 15); }, 12},
        {"24-bit, 3 wide: 9 bytes + 3 padding", [] { return random_file(3, 4, 24, 16); }, 12},
        {"24-bit bytes 10 20 30",
         [] {
             BmpFile f = random_file(1, 1, 24, 0);
             f.values = {0x302010};
             return f;
         },
         4},
        {"32-bit, alpha kept (0, 1, 0x80, 0xFF)",
         [] {
             BmpFile f = random_file(4, 2, 32, 17);
             for (std::size_t i = 0; i < f.values.size(); ++i) {
                 // The picture is four pixels wide, so each row holds all four alpha values. Alpha
                 // 0 must survive as well and not be turned into opaque.
                 const std::uint32_t alpha[] = {0x00, 0x01, 0x80, 0xFF};
                 f.values[i] = (f.values[i] & 0xFFFFFF) | (alpha[i % 4] << 24);
             }
             return f;
         },
         16},
        {"32-bit with the usual bit-field masks",
         [] {
             BmpFile f = random_file(6, 3, 32, 18);
             f.compression = 3;
             // The masks push the pixels from 54 to 66, so this also checks that the masks are not
             // read as pixels.
             f.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
             return f;
         },
         24},
        {"24-bit top-down (negative height)", [] { return random_file(5, -4, 24, 19); }, 16},
        {"8-bit top-down", [] { return random_file(6, -3, 8, 20); }, 8},
        {"24-bit with 3 bytes between header and pixels",
         [] {
             BmpFile f = random_file(4, 3, 24, 21);
             // The pixels start at 57 instead of 54, so a loader has to follow the offset in the
             // header rather than continue where the header ends.
             f.gap = 3;
             return f;
         },
         12},
        {"width 0", [] { return random_file(0, 3, 24, 22); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BmpFile f = c.make();
        const Bytes bytes = encode(f);
        const std::size_t rows = static_cast<std::size_t>(std::abs(f.height));
        ASSERT_EQ(padded_row(f.width, f.bits), c.expected_row_bytes);
        ASSERT_EQ(bytes.size(), 54 + 4 * (f.masks.size() + f.palette.size()) + f.gap + rows * c.expected_row_bytes);

        // A new Image for each case, so that the load has to re-form it and cannot draw on the
        // size or pixels of the case before.
        ImagePtr image = fresh();
        ASSERT_EQ(gfx::image_load_bmp(write_file("decode.bmp", bytes), image.get()), Status::Ok);
        const ImageView v = view(*image);
        EXPECT_EQ(v.width, f.width);
        EXPECT_EQ(v.height, static_cast<std::int32_t>(rows));
        EXPECT_TRUE(same_pixels(v, expected_colours(f), f.width, f.width, static_cast<std::int32_t>(rows)));
    }
}

TEST_F(Bmp, FirstPixelOfA1BitRowIsTheTopBit) {
    BmpFile f = random_file(10, 1, 1, 0);
    f.palette = {0x000000, 0xFFFFFF};
    // Ten pixels spill into a second byte: the first sets the top bit of byte 0, the last sets bit
    // 6 of byte 1.
    f.values = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const Bytes bytes = encode(f);
    // The pixels begin at 54 + 2 x 4 = 62. These two bytes are written out by hand, so an encoder
    // and a loader that shared the same wrong bit order would still be caught.
    ASSERT_EQ(bytes[62], 0x80);
    ASSERT_EQ(bytes[63], 0x40);
    ImagePtr image = fresh();
    ASSERT_EQ(gfx::image_load_bmp(write_file("first.bmp", bytes), image.get()), Status::Ok);
    const ImageView v = view(*image);
    EXPECT_EQ(v.at(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(v.at(1, 0), 0xFF000000u);
    EXPECT_EQ(v.at(9, 0), 0xFFFFFFFFu);
}

// The palette table belongs to the screen and outlives a load: a file replaces the entries it
// brings and leaves the others alone. The order of the three loads is what the test is about.
TEST_F(Bmp, PaletteIndicesBeyondTheFileTakeWhatAnEarlierLoadLeft) {
    BmpFile four = random_file(4, 1, 8, 30);
    four.palette = {0x112233, 0x445566, 0x778899, 0xAABBCC};
    four.values = {0, 1, 2, 3};
    BmpFile two = random_file(4, 1, 8, 31);
    two.palette = {0x010203, 0x040506};
    // Indices 3 and 200 lie beyond the file's two entries. Index 3 is later filled by the other
    // file, index 200 by neither.
    two.values = {0, 1, 3, 200};

    ImagePtr image = fresh();
    ASSERT_EQ(gfx::image_load_bmp(write_file("two.bmp", encode(two)), image.get()), Status::Ok);
    EXPECT_EQ(view(*image).at(2, 0), 0xFF000000u) << "entry 3 of a fresh table is black";
    ASSERT_EQ(gfx::image_load_bmp(write_file("four.bmp", encode(four)), image.get()), Status::Ok);
    // The second load of the same file overwrites entries 0 and 1 again, but entry 3 still holds
    // 0xAABBCC from the four-entry file. The same bytes thus give another colour than the first
    // time.
    ASSERT_EQ(gfx::image_load_bmp(write_file("two.bmp", encode(two)), image.get()), Status::Ok);
    const ImageView v = view(*image);
    EXPECT_EQ(v.at(0, 0), 0xFF010203u);
    EXPECT_EQ(v.at(1, 0), 0xFF040506u);
    EXPECT_EQ(v.at(2, 0), 0xFFAABBCCu) << "entry 3 left by the four-entry file";
    EXPECT_EQ(v.at(3, 0), 0xFF000000u);
}

// --- Destinations ------------------------------------------------------------

TEST_F(Bmp, ReFormsAFourByteImageAndReloadsIntoIt) {
    const BmpFile f = random_file(640, 480, 24, 40);
    const std::string path = write_file("640.bmp", encode(f));
    // The old storage, 4 + 641 x 480 x 4 = 1230724 bytes, already exceeds the 32 + 480 x 2560 =
    // 1228832 the long form needs. The size check below therefore asks for at least that much, not
    // for equality.
    ImagePtr image = fresh(641, 480);
    ASSERT_EQ(gfx::image_load_bmp(path, image.get()), Status::Ok);
    // Copied out, not pointed to, so that it can be compared after the second load has written
    // into the Image.
    const Bytes header(image->block.get(), image->block.get() + 20);
    EXPECT_EQ(get32(&header[0]), 7u);
    EXPECT_EQ(get32(&header[4]), 4u);
    EXPECT_EQ(get32(&header[8]), 640u);
    EXPECT_EQ(get32(&header[12]), 480u);
    EXPECT_EQ(get32(&header[16]), 2560u);
    EXPECT_GE(image->size, 32u + 480u * 2560u);
    ImageView v = view(*image);
    // Gathered into one flag, since a separate expectation for each of the 307200 pixels would
    // flood the output on failure.
    bool all_opaque = true;
    for (std::int32_t y = 0; y < 480; ++y) {
        for (std::int32_t x = 0; x < 640; ++x) all_opaque = all_opaque && (v.at(x, y) >> 24) == 0xFF;
    }
    EXPECT_TRUE(all_opaque);
    EXPECT_TRUE(same_pixels(v, expected_colours(f), 640, 640, 480));

    // The Image is now in the long form, so this load takes the other path: it writes pixels into
    // the existing storage and must leave the header alone.
    const BmpFile g = random_file(640, 480, 24, 41);
    ASSERT_EQ(gfx::image_load_bmp(write_file("640b.bmp", encode(g)), image.get()), Status::Ok);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), image->block.get())) << "header unchanged";
    EXPECT_TRUE(same_pixels(view(*image), expected_colours(g), 640, 640, 480));
}

TEST_F(Bmp, ReFormedPitchIsRoundedUpTo16Bytes) {
    const struct {
        std::int32_t width;
        std::uint32_t pitch;
    } cases[] = {{1, 16}, {4, 16}, {5, 32}, {8, 32}, {641, 2576}};
    // Five pixels need 20 bytes and get 32; 641 need 2564 and get 2576. The 3 x 3 Image has 40
    // bytes of storage, less than the 32 + 2 x 16 = 64 of the smallest case, so the block must
    // grow in all of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const BmpFile f = random_file(c.width, 2, 24, 50);
        ImagePtr image = fresh(3, 3);
        ASSERT_EQ(gfx::image_load_bmp(write_file("pitch.bmp", encode(f)), image.get()), Status::Ok);
        EXPECT_EQ(get32(image->block.get() + 16), c.pitch);
        EXPECT_TRUE(same_pixels(view(*image), expected_colours(f), c.width, c.width, 2));
    }
}

// An Image in the long form keeps its size, and the picture is cut to it from the top left. Pixels
// outside the overlap must keep the fill colour, as must the whole Image when the file has no
// rows.
TEST_F(Bmp, ClipsIntoAnImageAlreadyInTheLongForm) {
    const Color fill = 0x12345678u;
    const struct {
        const char* name;
        std::int32_t width, height;
    } cases[] = {{"700 x 500 into 641 x 480", 700, 500},
                 {"100 x 50 into 641 x 480", 100, 50},
                 {"700 x 50 into 641 x 480", 700, 50},
                 {"100 x 500 top-down into 641 x 480", 100, -500},
                 {"height 0", 10, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BmpFile f = random_file(c.width, c.height, 24, 60);
        std::unique_ptr<Image> image(long_form_image(641, 480, fill));
        const Bytes header(image->block.get(), image->block.get() + 32);
        const std::size_t size = image->size;
        ASSERT_EQ(gfx::image_load_bmp(write_file("clip.bmp", encode(f)), image.get()), Status::Ok);
        EXPECT_TRUE(std::equal(header.begin(), header.end(), image->block.get()));
        EXPECT_EQ(image->size, size);
        // The height's sign is only the storage order, so -500 counts as 500 rows and is cut to
        // 480.
        const std::int32_t w = std::min(c.width, 641), h = std::min(std::abs(c.height), 480);
        const ImageView v = view(*image);
        EXPECT_TRUE(same_pixels(v, expected_colours(f), c.width, w, h));
        // Counts the pixels outside the overlap that still hold the fill. For 100 x 50 this must
        // reach 641 x 480 - 100 x 50 = 302680; a single overwritten pixel makes it fall short.
        std::int64_t untouched = 0;
        for (std::int32_t y = 0; y < 480; ++y) {
            for (std::int32_t x = 0; x < 641; ++x) untouched += (x >= w || y >= h) && v.at(x, y) == fill;
        }
        EXPECT_EQ(untouched, 641 * 480 - static_cast<std::int64_t>(w) * h);
    }
}

TEST_F(Bmp, HeightZeroReFormsWithHeightZero) {
    // A picture without rows is still a successful load. The Image gets the file's width of 12 and
    // a height of 0, and only these header words are looked at.
    ImagePtr image = fresh(641, 480);
    ASSERT_EQ(gfx::image_load_bmp(write_file("flat.bmp", encode(random_file(12, 0, 24, 1))), image.get()), Status::Ok);
    EXPECT_EQ(get32(image->block.get()), 7u);
    EXPECT_EQ(get32(image->block.get() + 8), 12u);
    EXPECT_EQ(get32(image->block.get() + 12), 0u);
}

// A 66-byte file that claims the largest picture re-forms the Image to its
// 4 GiB, as documented, but only the pages a row reaches may be paid for. The
// load runs in a fresh process of its own so that its peak resident memory
// is the load's alone.
// A header of `bits` bits per pixel claiming width x height (negative:
// top-down), cut off right after its palette: no pixel row at all.
Bytes header_claiming(std::int32_t width, std::int32_t height, std::uint16_t bits) {
    // Encodes a 1 x 1 picture, cuts its pixels off and then patches the size fields. This way the
    // claimed picture, up to 4 GiB, is not built in the test's own memory.
    BmpFile f;
    f.bits = bits;
    if (bits <= 8) f.palette = {0x000000, 0xFFFFFF};
    f.values = {0};
    Bytes b = encode(f);
    // Leaves 54 bytes at 24 and 32 bits and 62 with the two palette entries, so header and palette
    // are complete and the first missing thing is a row.
    b.resize(54 + 4 * f.palette.size());
    put32(b, 18, static_cast<std::uint32_t>(width));
    put32(b, 22, static_cast<std::uint32_t>(height));
    return b;
}

struct ClaimCase {
    const char* name;
    std::int32_t width, height;
    std::uint16_t bits;
    bool re_formed;  // else refused with the Image unchanged
};

// The size of a re-formed Image is worked out in 64 bits, so a claim of
// 4 GiB cannot wrap to a small block in a 32-bit build (the browser's), and
// a claim above 256 MiB of rows is refused before anything changes.
TEST_F(Bmp, ReFormsUpToTheStorageBoundAndRefusesBeyondIt) {
    // The bound is on rows x pitch: 8192 x 32768 bytes is exactly 2^28. One more column makes a
    // row 32772 bytes, rounded up to 32784, and one more row adds 131072 bytes; both go beyond it.
    // The depth of the file does not matter, because the Image stores 4 bytes per pixel.
    const ClaimCase cases[] = {
        {"32768 x 32768, 4 GiB of rows", 32768, 32768, 32, false},
        {"32768 x 32768 at 1 bit: a small file, 4 GiB of rows", 32768, 32768, 1, false},
        {"8193 x 8192, a column beyond 256 MiB", 8193, 8192, 24, false},
        {"32768 x -2049 top-down, a row beyond", 32768, -2049, 32, false},
        {"8192 x 8192, 256 MiB exactly", 8192, 8192, 32, true},
        {"32768 x -2048 top-down, 256 MiB exactly", 32768, -2048, 8, true},
    };
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_file("claim.bmp", header_claiming(c.width, c.height, c.bits));
        ImagePtr image = fresh();
        ASSERT_NE(image, nullptr);
        const Bytes before = snapshot(*image);
        // Both outcomes return the same status, since an accepted claim still fails on its first
        // missing row. What tells them apart is whether the Image was changed.
        EXPECT_EQ(gfx::image_load_bmp(path, image.get()), Status::FileIoError);
        if (!c.re_formed) {
            EXPECT_EQ(image->size, before.size());
            // Compared inside EXPECT_TRUE so that a failure prints the short message and not the
            // bytes of both blocks.
            EXPECT_TRUE(snapshot(*image) == before) << "the Image changed";
            continue;
        }
        const std::int32_t rows = std::abs(c.height);
        const ImageView v = view(*image);
        EXPECT_EQ(get32(image->block.get()), 7u);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, rows);
        EXPECT_EQ(v.pitch, c.width * 4);
        // The 32-byte header comes on top of the 256 MiB of rows and does not count towards the
        // bound.
        EXPECT_EQ(image->size, 32 + (std::size_t{1} << 28));
        EXPECT_EQ(v.at(c.width - 1, rows - 1), 0u) << "the rows the file lacks are zero";
    }
}

// A load grows the block with calloc; whatever block is put in afterwards
// is given back with delete[] (AddressSanitizer reports any mismatch when
// the Image is destroyed).
TEST_F(Bmp, ABlockPutInAfterALoadGrewTheOldOneIsGivenBackAsItCame) {
    // 40 x 30 pixels need 32 + 30 x 160 = 4832 bytes, more than the 516 of the default Image, so
    // the load has to replace the block.
    const std::string path = write_file("grows.bmp", encode(random_file(40, 30, 24, 5)));
    // Three ways to exchange the block: a direct reset, a reset to null followed by another, and a
    // move from make_unique. In the second the new block may get the very address just freed, so a
    // remembered address must be forgotten along with its block.
    const std::function<void(Image&)> put_in[] = {
        [](Image& image) { image.block.reset(new std::uint8_t[64]()); },
        [](Image& image) {
            image.block.reset();
            image.block.reset(new std::uint8_t[64]());
        },
        [](Image& image) { image.block = std::make_unique<std::uint8_t[]>(64); },
    };
    for (const auto& put : put_in) {
        ImagePtr image = fresh();
        ASSERT_EQ(gfx::image_load_bmp(path, image.get()), Status::Ok);
        // The deleter keeps the address of the calloc block in zeroed_block and so can tell which
        // blocks need free. Without this assertion the case could pass without the load having
        // grown anything.
        ASSERT_EQ(image->block.get_deleter().zeroed_block, image->block.get()) << "the load grew the block";
        put(*image);
        // size has to follow the block by hand, since exchanging the pointer does not update it.
        image->size = 64;
        EXPECT_EQ(image->block.get_deleter().zeroed_block, nullptr);
    }
}

#if defined(__linux__) && GTEST_HAS_DEATH_TEST
// Reads the peak resident size of this process from the kernel's VmHWM line, which is given in
// KiB. Returns -1 if the line is absent, and the caller's test for a peak above 0 then fails
// instead of passing unmeasured.
std::int64_t peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtoll(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

TEST_F(Bmp, ATinyFileClaimingTheLargestPictureCostsOnlyWhatItHolds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow of the 256 MiB block is its own cost, not the
    // loader's.
    GTEST_SKIP() << "the sanitizer's shadow of the block is its own cost";
#endif
    // Under an emulator the process's resident memory includes the emulator, so the limit would
    // say nothing about the loader.
    if (!test_support::test_emulator().empty()) GTEST_SKIP() << "the emulator's own memory would be measured";
    // The header and masks of a top-down 32-bit file, without a single row,
    // claiming the largest storage a re-form takes: 32768 x 2048, 256 MiB.
    BmpFile top_down_32;
    // One row of one pixel is enough for encode; the real claim is patched into the header
    // afterwards.
    top_down_32.height = -1;
    top_down_32.bits = 32;
    top_down_32.compression = 3;
    top_down_32.masks = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    top_down_32.values = {0};
    Bytes header = encode(top_down_32);
    // 54 bytes of header plus three masks of 4 bytes make 66, so the single pixel row is cut away.
    header.resize(66);
    put32(header, 18, 32768);
    put32(header, 22, static_cast<std::uint32_t>(-2048));
    const std::string path = write_file("claims-256-mib.bmp", header);

    // This style starts the test program anew and runs the test up to the statement below, instead
    // of forking the current process. The peak therefore does not include memory used by earlier
    // tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if the Image has the expected form and the peak stays below 128
    // MiB, half of the 256 MiB block. A loader that touched the whole block, for example to clear
    // it, would exceed that. The three pixels probed reach just a few pages.
    EXPECT_EXIT(
        {
            // Its old pixels stay at the start of the block; the bytes it grows by are zero.
            ImagePtr image = fresh();
            const Status status = gfx::image_load_bmp(path, image.get());
            const ImageView v = view(*image);
            const std::uint64_t pitch = 32768 * 4;
            const bool documented = status == Status::FileIoError && get32(image->block.get()) == 7u &&
                                    v.width == 32768 && v.height == 2048 && v.pitch == static_cast<std::int32_t>(pitch) &&
                                    image->size == 32 + 2048 * pitch && v.at(0, 1) == 0 && v.at(32767, 1024) == 0 &&
                                    v.at(32767, 2047) == 0;
            const std::int64_t peak = peak_resident_kib();
            std::fprintf(stderr, "%s (status %d, %d x %d, pitch %d, %zu bytes); peak resident memory %lld MiB\n",
                         documented ? "re-formed to 32768 x 2048, rows zero" : "NOT the documented re-form",
                         static_cast<int>(status), v.width, v.height, v.pitch, image->size,
                         static_cast<long long>(peak / 1024));
            std::exit(documented && peak > 0 && peak < 128 * 1024 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "re-formed to 32768 x 2048, rows zero");
}
#endif

TEST_F(Bmp, LoadsOntoTheWorkPageCutToThePage) {
    // Larger than the 640 x 480 page in both directions, so columns and rows both have to be cut.
    const BmpFile f = random_file(700, 500, 24, 70);
    const std::string path = write_file("screen.bmp", encode(f));
    const auto page1 = gfx::detail::screen_page_surface(1);
    ASSERT_TRUE(page1.has_value());
    // Page 1 is neither the work page nor visible here. The copy shows later that the 20 surplus
    // rows did not run over into it.
    const Bytes page1_before(page1->pixels, page1->pixels + 640 * 480 * 4);

    // Page 0 becomes both the work page and the visible page, so one load can be checked in the
    // page's memory and on the monitor.
    gfx::screen_set_pages(0, 0);
    // A null Image selects the screen's work page as the destination.
    ASSERT_EQ(gfx::image_load_bmp(path, nullptr), Status::Ok);
    const auto page0 = gfx::detail::screen_page_surface(0);
    EXPECT_TRUE(same_pixels({640, 480, page0->pitch, page0->pixels}, expected_colours(f), 700, 640, 480));
    EXPECT_TRUE(std::equal(page1_before.begin(), page1_before.end(), page1->pixels));

    // The work page was visible, so its rows reach the monitor.
    ASSERT_TRUE(gfx::headless_wait_cycles(3));
    const gfx::HeadlessMonitor monitor = gfx::headless_monitor();
    ASSERT_EQ(monitor.width, 640);
    // The monitor's pixels lie row after row without padding, hence the fixed pitch, whereas the
    // page above brings its own.
    EXPECT_TRUE(same_pixels({640, 480, 640 * 4, reinterpret_cast<const std::uint8_t*>(monitor.pixels.data())},
                            expected_colours(f), 700, 640, 480));
}

// Rows arrive one by one from the bottom of the picture, and a row counts only when it is
// complete. The load reports an error but the complete rows stay in the Image.
TEST_F(Bmp, FileCutOffInItsPixelRowsKeepsTheRowsRead) {
    const Color fill = 0xCAFEBABEu;
    const BmpFile f = random_file(10, 10, 24, 80);
    Bytes bytes = encode(f);
    // Ten pixels take 30 bytes plus 2 of padding, 32 in all. In the last case just one padding
    // byte is missing; all colours of the top row are there, and the row is still not taken over.
    const std::size_t row = padded_row(10, 24);
    const struct {
        const char* name;
        std::size_t rows_present;
        std::size_t extra_bytes;  // of the next row
    } cases[] = {{"no row", 0, 5}, {"four rows and part of a fifth", 4, 17}, {"all but the last byte", 9, row - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For four rows and 17 bytes this keeps 54 + 4 x 32 + 17 = 199 bytes.
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(54 + c.rows_present * row + c.extra_bytes));
        const std::string path = write_file("cut.bmp", cut);

        std::unique_ptr<Image> long_form(long_form_image(10, 10, fill));
        EXPECT_EQ(gfx::image_load_bmp(path, long_form.get()), Status::FileIoError);
        const ImageView v = view(*long_form);
        const std::vector<Color> want = expected_colours(f);
        for (std::int32_t y = 0; y < 10; ++y) {
            // The file is bottom-up, so the rows present are the lowest ones: with four of them, y
            // = 6 to 9. The others must still show the fill.
            const bool read = y >= 10 - static_cast<std::int32_t>(c.rows_present);
            for (std::int32_t x = 0; x < 10; ++x) {
                EXPECT_EQ(v.at(x, y), read ? want[static_cast<std::size_t>(y * 10 + x)] : fill) << x << ", " << y;
            }
        }

        // The same file into the short form: the header was valid, so the Image is re-formed to 10
        // x 10 before the missing rows are noticed.
        ImagePtr image = fresh(641, 480);
        EXPECT_EQ(gfx::image_load_bmp(path, image.get()), Status::FileIoError);
        EXPECT_EQ(get32(image->block.get()), 7u) << "re-formed";
        const ImageView r = view(*image);
        EXPECT_EQ(r.width, 10);
        EXPECT_EQ(r.height, 10);
        const std::int32_t first_read = 10 - static_cast<std::int32_t>(c.rows_present);
        // The view is shifted down to the first row read, and the expected colours start at the
        // same row: with four rows, at row 6 and colour 60. Rows that were not read are left out
        // of the comparison. With no row present the height is 0 and nothing is compared.
        EXPECT_TRUE(same_pixels({10, static_cast<std::int32_t>(c.rows_present), r.pitch, r.pixels + first_read * r.pitch},
                                std::vector<Color>(want.begin() + first_read * 10, want.end()), 10, 10,
                                static_cast<std::int32_t>(c.rows_present)));
    }
}

// --- Refusals ----------------------------------------------------------------

enum class After { Unchanged, ReFormedNoPixels };

// after says how far the load got: most refusals come before the Image is touched, while wrong
// masks are noticed once it has been re-formed.
struct RefusalCase {
    const char* name;
    std::function<Bytes()> make;
    Status status;
    After after;
};

// 4 x 3 pixels with rows of 12 bytes, 90 bytes in all. The cases below each damage one thing in
// it, so the refusal can be traced to that field.
Bytes valid_24() { return encode(random_file(4, 3, 24, 90)); }
// Takes the bytes by value and returns the changed copy. width is the size of the field: the bit
// count at 28 has two bytes, and a four-byte write there would also overwrite the compression
// field at 30.
Bytes patched(Bytes b, std::size_t at, std::uint32_t v, int width = 4) {
    if (width == 2) {
        put16(b, at, static_cast<std::uint16_t>(v));
    } else {
        put32(b, at, v);
    }
    return b;
}

TEST_F(Bmp, RefusesBadFilesRowByRow) {
    // The status depends on the reason: 15 and 16 bits per pixel give IllegalCall, while 0 and 2
    // bits, like the damaged files, give FileIoError.
    const RefusalCase cases[] = {
        {"plain text file", [] { return Bytes{'h', 'e', 'l', 'l', 'o', '\n'}; }, Status::FileIoError, After::Unchanged},
        {"empty file", [] { return Bytes{}; }, Status::FileIoError, After::Unchanged},
        {"header shorter than 54 bytes", [] { Bytes b = valid_24(); b.resize(53); return b; }, Status::FileIoError,
         After::Unchanged},
        {"signature BX", [] { Bytes b = valid_24(); b[1] = 'X'; return b; }, Status::FileIoError, After::Unchanged},
        {"information header of 108 bytes", [] { return patched(valid_24(), 14, 108); }, Status::FileIoError,
         After::Unchanged},
        {"16 bits per pixel", [] { return patched(valid_24(), 28, 16, 2); }, Status::IllegalCall, After::Unchanged},
        {"15 bits per pixel", [] { return patched(valid_24(), 28, 15, 2); }, Status::IllegalCall, After::Unchanged},
        {"2 bits per pixel", [] { return patched(valid_24(), 28, 2, 2); }, Status::FileIoError, After::Unchanged},
        {"0 bits per pixel", [] { return patched(valid_24(), 28, 0, 2); }, Status::FileIoError, After::Unchanged},
        {"run-length compression", [] { return patched(valid_24(), 30, 1); }, Status::FileIoError, After::Unchanged},
        {"pixel data offset 50", [] { return patched(valid_24(), 10, 50); }, Status::FileIoError, After::Unchanged},
        {"257 palette entries",
         [] {
             BmpFile f = random_file(2, 2, 8, 91);
             // random_file has already made 256 entries; this adds one more, one beyond what an
             // 8-bit index can reach.
             f.palette.resize(257);
             return encode(f);
         },
         Status::FileIoError, After::Unchanged},
        {"negative width", [] { return patched(valid_24(), 18, static_cast<std::uint32_t>(-4)); }, Status::FileIoError,
         After::Unchanged},
        {"width 32769", [] { return patched(valid_24(), 18, 32769); }, Status::FileIoError, After::Unchanged},
        {"height 32769", [] { return patched(valid_24(), 22, 32769); }, Status::FileIoError, After::Unchanged},
        {"height -32769", [] { return patched(valid_24(), 22, static_cast<std::uint32_t>(-32769)); },
         Status::FileIoError, After::Unchanged},
        {"height -2147483648", [] { return patched(valid_24(), 22, 0x80000000u); }, Status::FileIoError,
         After::Unchanged},
        {"file cut off in its palette",
         [] {
             Bytes b = encode(random_file(2, 2, 8, 92));
             // Ten of the 256 palette entries remain.
             b.resize(54 + 4 * 10);
             return b;
         },
         Status::FileIoError, After::Unchanged},
        {"bit-field masks cut off",
         [] {
             BmpFile f = random_file(2, 2, 32, 93);
             f.compression = 3;
             f.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
             Bytes b = encode(f);
             // The masks occupy bytes 54 to 65, so this keeps the first mask and half of the
             // second.
             b.resize(60);
             return b;
         },
         Status::FileIoError, After::Unchanged},
        {"red mask 0x000000FF",
         [] {
             BmpFile f = random_file(2, 2, 32, 94);
             f.compression = 3;
             // The file is complete and its masks are well placed; what is refused is the order of
             // the colour channels.
             f.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
             return encode(f);
         },
         Status::FileIoError, After::ReFormedNoPixels},
        {"green and blue masks swapped",
         [] {
             BmpFile f = random_file(2, 2, 32, 95);
             f.compression = 3;
             f.masks = {0x00FF0000, 0x000000FF, 0x0000FF00};
             return encode(f);
         },
         Status::FileIoError, After::ReFormedNoPixels},
        {"raw dump 0xFD with its header cut", [] { return Bytes{0xFD, 1, 2, 3, 4, 5}; }, Status::FileIoError,
         After::Unchanged},
        {"raw dump 0xFE with its header cut", [] { return Bytes{0xFE, 1, 2}; }, Status::FileIoError,
         After::Unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_file("bad.bmp", c.make());
        ImagePtr image = fresh(16, 8);
        // Taken anew for each case, as the basis for both outcomes checked below.
        const Bytes before = snapshot(*image);
        EXPECT_EQ(gfx::image_load_bmp(path, image.get()), c.status);
        if (c.after == After::Unchanged) {
            EXPECT_EQ(snapshot(*image), before);
        } else {
            // An assertion, because the following checks read the long header, which is only there
            // if the Image was re-formed.
            ASSERT_EQ(get32(image->block.get()), 7u);
            EXPECT_EQ(get32(image->block.get() + 8), 2u);
            EXPECT_EQ(get32(image->block.get() + 12), 2u);
            // The re-formed pixel rows hold what the block held there before.
            EXPECT_TRUE(std::equal(image->block.get() + 32, image->block.get() + 32 + 2 * 16, before.begin() + 32));
        }

        // A long-form Image and the screen are refused the same way; a
        // long-form Image is never re-formed, so it keeps every byte.
        std::unique_ptr<Image> long_form(long_form_image(4, 4, 0x01020304u));
        // Even the mask cases must leave this Image alone: it needs no re-forming, and the refusal
        // comes before the first pixel is written.
        const Bytes long_before = snapshot(*long_form);
        EXPECT_EQ(gfx::image_load_bmp(path, long_form.get()), c.status);
        EXPECT_EQ(snapshot(*long_form), long_before);
    }
}

TEST_F(Bmp, MissingFilesAndDirectoriesAreNotFound) {
    ImagePtr image = fresh();
    const Bytes before = snapshot(*image);
    EXPECT_EQ(gfx::image_load_bmp((fs::path(dir_) / "no such file.bmp").string(), image.get()), Status::FileNotFound);
    // The path exists but is a directory, which counts as not found rather than as an unreadable
    // file.
    EXPECT_EQ(gfx::image_load_bmp(dir_, image.get()), Status::FileNotFound);
    EXPECT_EQ(gfx::image_load_bmp("", image.get()), Status::FileNotFound);
    EXPECT_EQ(snapshot(*image), before);
}

TEST_F(Bmp, OnlyTheFirst259CharactersOfTheNameCount) {
    // Joining with an empty last part appends the separator, so the letters added next form a file
    // name inside the directory.
    std::string name = (fs::path(dir_) / "").string();
    // The directory's path must be shorter than 259 characters, since the subtraction is unsigned
    // and would wrap.
    name += std::string(259 - name.size(), 'n');
    ASSERT_EQ(name.size(), 259u);
    {
        const Bytes bytes = encode(random_file(2, 2, 24, 3));
        // The temporary stream is destroyed at the end of the statement, so the file is complete
        // before it is loaded.
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    ImagePtr image = fresh();
    // Everything after character 259 is cut off, which leaves exactly the name of the file just
    // written. Taken in full, the path would lead through a file as if it were a directory.
    EXPECT_EQ(gfx::image_load_bmp(name + ".ignored/and/more", image.get()), Status::Ok);
    EXPECT_EQ(view(*image).width, 2);
    // One character fewer names no file, which shows that character 259 itself still counts.
    EXPECT_EQ(gfx::image_load_bmp(name.substr(0, 258), image.get()), Status::FileNotFound);
}

// A BMP needs an open screen even when it is loaded into an Image. A raw dump is just bytes and
// needs the screen only as a destination.
TEST_F(Bmp, NeedsAScreenForBmpsButNotForRawDumps) {
    const std::string bmp = write_file("noscreen.bmp", valid_24());
    // A tag, a length of 2 with the low byte first, and the two bytes to copy.
    const std::string dump = write_file("noscreen.raw", Bytes{0xFE, 2, 0, 0, 0, 0xAA, 0xBB});
    ImagePtr image = fresh();
    const Bytes before = snapshot(*image);
    // The Image is created and copied beforehand; from here on the loads run without a screen.
    gfx::screen_close();
    EXPECT_EQ(gfx::image_load_bmp(bmp, nullptr), Status::IllegalCall);
    EXPECT_EQ(gfx::image_load_bmp(dump, nullptr), Status::IllegalCall);
    EXPECT_EQ(gfx::image_load_bmp(bmp, image.get()), Status::IllegalCall);
    EXPECT_EQ(snapshot(*image), before);
    EXPECT_EQ(gfx::image_load_bmp(dump, image.get()), Status::Ok);
    // A dump is copied to the very start of the block, so it overwrites the Image's header and not
    // just its pixels.
    EXPECT_EQ(image->block[0], 0xAA);
    EXPECT_EQ(image->block[1], 0xBB);
}

// The file is valid, so the refusal must come from the destination's header. IllegalCall tells
// this from the FileIoError of a damaged file.
TEST_F(Bmp, RefusesLongFormImagesItCannotWriteInto) {
    // Each case changes one header word of a 4 x 4 Image with 32 + 4 x 16 = 96 bytes. Height 1000
    // or pitch 4096 would lead past that storage, and a pitch of 8 is less than the 16 bytes a row
    // needs.
    const std::string path = write_file("valid.bmp", valid_24());
    const struct {
        const char* name;
        std::size_t field;
        std::uint32_t value;
    } cases[] = {{"height beyond the storage", 12, 1000},
                 {"pitch beyond the storage", 16, 4096},
                 {"pitch below width x 4", 16, 8},
                 {"1 byte per pixel", 4, 1},
                 {"3 bytes per pixel", 4, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Image> image(long_form_image(4, 4, 0x01020304u));
        std::uint8_t* header = image->block.get();
        const std::uint32_t v = c.value;
        std::memcpy(header + c.field, &v, 4);
        // Taken after the header was changed, so the comparison expects the odd header back and
        // not the original one.
        const Bytes before = snapshot(*image);
        EXPECT_EQ(gfx::image_load_bmp(path, image.get()), Status::IllegalCall);
        EXPECT_EQ(snapshot(*image), before);
    }
}

// --- Raw memory dumps --------------------------------------------------------

TEST_F(Bmp, RawDumpsCopyAtMostToTheEndOfTheDestination) {
    // The number of bytes copied is the smallest of the stated length, what the file holds and the
    // size of the storage. Unlike a cut-off BMP, a dump shorter than its length still returns Ok.
    const struct {
        const char* name;
        Bytes file;
        std::size_t copied;  // bytes expected at the start of the block
    } cases[] = {
        {"0xFD, length 10", {0xFD, 9, 9, 9, 9, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 10},
        {"0xFE, length 3", {0xFE, 3, 0, 0, 0, 0x11, 0x22, 0x33, 0x44}, 3},
        {"0xFE, length 0", {0xFE, 0, 0, 0, 0, 0x11}, 0},
        {"0xFE, shorter than its length", {0xFE, 100, 0, 0, 0, 0x55, 0x66}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image = fresh(4, 4);
        // Starts from the Image's present contents, so the comparison also shows that nothing
        // beyond the copied bytes was changed.
        Bytes want = snapshot(*image);
        // With 0xFD the length follows four other bytes, which makes 7 bytes of header; with 0xFE
        // it comes right after the tag, which makes 5.
        const std::size_t header = c.file[0] == 0xFD ? 7 : 5;
        std::copy_n(c.file.begin() + static_cast<std::ptrdiff_t>(header), c.copied, want.begin());
        EXPECT_EQ(gfx::image_load_bmp(write_file("dump.raw", c.file), image.get()), Status::Ok);
        EXPECT_EQ(snapshot(*image), want);
    }

    // Longer than the Image's storage: exactly the storage is written.
    ImagePtr image = fresh(2, 2);
    // The length is the largest four bytes can state, and 100 bytes follow, five times the 20
    // bytes of storage of a 2 x 2 Image.
    Bytes big{0xFE, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 100; ++i) big.push_back(static_cast<std::uint8_t>(i + 1));
    ASSERT_EQ(gfx::image_load_bmp(write_file("big.raw", big), image.get()), Status::Ok);
    EXPECT_EQ(image->size, 4u + 2 * 2 * 4);
    // All 20 bytes are compared, the four header bytes included, since the dump covers the block
    // from its start.
    EXPECT_TRUE(std::equal(image->block.get(), image->block.get() + image->size, big.begin() + 5));
}

TEST_F(Bmp, RawDumpOntoTheScreenWritesAtMostOnePage) {
    // Page 0 is the work page and page 1 is shown, so the dump goes to a page that is not visible.
    gfx::screen_set_pages(0, 1);
    const auto page0 = gfx::detail::screen_page_surface(0);
    const auto page1 = gfx::detail::screen_page_surface(1);
    const std::size_t page_bytes = 640 * 480 * 4;
    const Bytes page1_before(page1->pixels, page1->pixels + page_bytes);
    Bytes dump{0xFE, 0xFF, 0xFF, 0xFF, 0xFF};
    std::mt19937 rng(5);
    // 4096 bytes more than a page holds. If the copy did not stop at the page's end, the surplus
    // could show up in page 1.
    for (std::size_t i = 0; i < page_bytes + 4096; ++i) dump.push_back(static_cast<std::uint8_t>(rng()));
    ASSERT_EQ(gfx::image_load_bmp(write_file("page.raw", dump), nullptr), Status::Ok);
    EXPECT_TRUE(std::equal(page0->pixels, page0->pixels + page_bytes, dump.begin() + 5));
    EXPECT_TRUE(std::equal(page1_before.begin(), page1_before.end(), page1->pixels));
    gfx::screen_set_pages(0, 0);
}

// --- Files written by ImageMagick ---------------------------------------------

bool have_convert() { return std::system("convert -version >/dev/null 2>&1") == 0; }

struct MagickCase {
    const char* name;
    int colours;        // distinct colours of the source picture; 0: any
    bool alpha;         // the source carries an alpha channel
    const char* args;   // options before the output file
    const char* format; // output prefix
    std::uint16_t bits; // the bit count the file must have
    bool flip;          // turn the file into a top-down one here
};

TEST_F(Bmp, LoadsFilesWrittenByImageMagickPixelExact) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    const MagickCase cases[] = {
        {"1-bit bilevel", -2, false, "-type bilevel", "BMP3:", 1, false},
        {"1-bit two colours", 2, false, "-type palette -compress none", "BMP3:", 1, false},
        {"4-bit", 16, false, "-type palette -compress none", "BMP3:", 4, false},
        {"8-bit", 200, false, "-type palette -compress none", "BMP3:", 8, false},
        {"24-bit", 0, false, "-type truecolor", "BMP3:", 24, false},
        {"24-bit default", 0, false, "", "BMP3:", 24, false},
        {"32-bit with alpha", 0, true, "-define bmp3:alpha=true", "BMP3:", 32, false},
        {"24-bit made top-down", 0, false, "-type truecolor", "BMP3:", 24, true},
        {"8-bit made top-down", 100, false, "-type palette -compress none", "BMP3:", 8, true},
    };
    // A width of 37 leaves padding at 1, 4, 8 and 24 bits, for example 111 bytes in a row of 112,
    // so a wrong row length shifts the picture.
    const std::int32_t w = 37, h = 11;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = "magick" + std::to_string(index++);
        std::mt19937 rng(1000 + c.bits);
        std::vector<Color> set;
        // -2 asks for exact black and white, as a bilevel file can hold nothing else. A positive
        // count draws that many random colours, and 0 leaves the set empty so that each pixel is
        // drawn freely.
        if (c.colours == -2) {
            set = {0xFF000000u, 0xFFFFFFFFu};
        } else {
            for (int i = 0; i < c.colours; ++i) set.push_back(0xFF000000u | (rng() & 0xFFFFFF));
        }
        std::vector<Color> picture;
        for (std::int32_t i = 0; i < w * h; ++i) {
            Color p = set.empty() ? rng() : set[rng() % set.size()];
            if (!c.alpha) p |= 0xFF000000u;
            picture.push_back(p);
        }
        // The source as a PAM, which ImageMagick reads exactly.
        std::string pam = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " +
                          (c.alpha ? "4" : "3") + "\nMAXVAL 255\nTUPLTYPE " + (c.alpha ? "RGB_ALPHA" : "RGB") +
                          "\nENDHDR\n";
        // The text header is followed directly by the samples: red, green, blue and, when the
        // source has it, alpha.
        Bytes source(pam.begin(), pam.end());
        for (Color p : picture) {
            source.push_back(static_cast<std::uint8_t>(p >> 16));
            source.push_back(static_cast<std::uint8_t>(p >> 8));
            source.push_back(static_cast<std::uint8_t>(p));
            if (c.alpha) source.push_back(static_cast<std::uint8_t>(p >> 24));
        }
        const std::string in = write_file(stem + ".pam", source);
        const std::string out = (fs::path(dir_) / (stem + ".bmp")).string();
        // The paths are in single quotes because the directory name comes from the system. The
        // format prefix belongs inside the quotes with the output name.
        const std::string command = std::string("convert '") + in + "' " + c.args + " '" + c.format + out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        // The reference is ImageMagick's own reading of the file it wrote: its
        // palette reduction is not always exact, and what counts here is that
        // both readers agree.
        const std::string rgba = (fs::path(dir_) / (stem + ".rgba")).string();
        const std::string decode = "convert '" + out + "' -depth 8 'RGBA:" + rgba + "'";
        ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
        const Bytes reference = read_file(rgba);
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(w * h * 4));
        std::vector<Color> expected;
        for (std::size_t i = 0; i < reference.size(); i += 4) {
            // The bytes come as red, green, blue, alpha and are put together as 0xAARRGGBB, the
            // form the loaded Image uses.
            expected.push_back((Color{reference[i + 3]} << 24) | (Color{reference[i]} << 16) |
                               (Color{reference[i + 1]} << 8) | Color{reference[i + 2]});
        }
        // Keeps the reference honest: of the 407 pixels fewer than 40 may differ from the source.
        // Otherwise two readers could agree on a picture that has little to do with it.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) differing += expected[i] != picture[i];
        EXPECT_LT(differing, expected.size() / 10) << "ImageMagick changed much of the picture";

        Bytes bytes = read_file(out);
        ASSERT_GE(bytes.size(), 54u);
        ASSERT_EQ(get32(&bytes[14]), 40u) << "ImageMagick wrote another header form";
        // Makes sure the options really produced the depth this case is meant to cover.
        ASSERT_EQ(bytes[28] | (bytes[29] << 8), c.bits) << command;
        if (c.flip) {
            const std::size_t offset = get32(&bytes[10]);
            const std::size_t row = padded_row(w, c.bits);
            // Keeps everything before the pixels, palette included, then appends the stored rows
            // in reverse. With the height negated as well, the file shows the same picture, so
            // expected needs no change.
            Bytes flipped(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
            for (std::int32_t y = h - 1; y >= 0; --y) {
                const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(offset + static_cast<std::size_t>(y) * row);
                flipped.insert(flipped.end(), start, start + static_cast<std::ptrdiff_t>(row));
            }
            put32(flipped, 22, static_cast<std::uint32_t>(-h));
            bytes = flipped;
        }

        ImagePtr image = fresh();
        ASSERT_EQ(gfx::image_load_bmp(write_file(stem + "-loaded.bmp", bytes), image.get()), Status::Ok);
        const ImageView v = view(*image);
        ASSERT_EQ(v.width, w);
        ASSERT_EQ(v.height, h);
        EXPECT_TRUE(same_pixels(v, expected, w, w, h));
    }
}

// The README tells people who bring their own pictures which ImageMagick
// commands write files the loader reads. Those very commands, taken from the
// README, turn a PNG with key pixels and part-transparent pixels into a
// 24-bit and a 32-bit file that load pixel for pixel.
TEST_F(Bmp, TheReadmesCommandsForOwnPicturesWriteFilesThatLoad) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    // The test needs the directory that holds README.md. An unset variable fails the test rather
    // than skipping it.
    const char* source_dir = std::getenv("INTRO_SOURCE_DIR");
    ASSERT_NE(source_dir, nullptr);
    std::ifstream readme(fs::path(source_dir) / "README.md");
    ASSERT_TRUE(readme) << "no README.md in " << source_dir;
    std::vector<std::string> commands;
    bool in_section = false;
    for (std::string line; std::getline(readme, line);) {
        // Each second-level heading switches the section on or off, so commands under other
        // headings are not picked up.
        if (line.rfind("## ", 0) == 0) in_section = line == "## Your own pictures";
        // The command must start its line exactly like this and is kept word for word, since it is
        // run as it stands.
        if (in_section && line.rfind("convert picture.png ", 0) == 0) commands.push_back(line);
    }
    ASSERT_EQ(commands.size(), 2u) << "the README's \"Your own pictures\" names a 24-bit and a 32-bit command";

    const std::int32_t w = 23, h = 9;
    std::mt19937 rng(77);
    std::vector<Color> picture;
    for (std::int32_t i = 0; i < w * h; ++i) {
        Color p = rng();
        if (i % 5 == 0) p = 0xFFFF00FFu;  // the transparent key
        // Of every 35 pixels, 7 get the key colour and 4 more are made opaque. The rest keep a
        // random alpha, so the PNG holds opaque and partly transparent pixels side by side.
        if (i % 7 == 0) p |= 0xFF000000u;
        picture.push_back(p);
    }
    std::string pam = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                      "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    Bytes source(pam.begin(), pam.end());
    for (Color p : picture) {
        for (const int shift : {16, 8, 0, 24}) source.push_back(static_cast<std::uint8_t>(p >> shift));
    }
    write_file("own.pam", source);
    // The README's commands use plain file names, so the shell has to change into the test
    // directory first.
    const std::string in_dir = "cd '" + dir_ + "' && ";
    ASSERT_EQ(std::system((in_dir + "convert own.pam picture.png").c_str()), 0);

    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // Both commands write picture.bmp. Without the removal, a command that wrote elsewhere
        // would be judged by the file the previous one left.
        fs::remove(fs::path(dir_) / "picture.bmp");
        ASSERT_EQ(std::system((in_dir + command).c_str()), 0);
        const Bytes bytes = read_file((fs::path(dir_) / "picture.bmp").string());
        ASSERT_GE(bytes.size(), 54u);
        const bool alpha = command.find("alpha=true") != std::string::npos;
        EXPECT_EQ(bytes[28] | (bytes[29] << 8), alpha ? 32 : 24);

        ImagePtr image = fresh();
        ASSERT_EQ(gfx::image_load_bmp((fs::path(dir_) / "picture.bmp").string(), image.get()), Status::Ok);
        const ImageView v = view(*image);
        ASSERT_EQ(v.width, w);
        ASSERT_EQ(v.height, h);
        std::vector<Color> expected;
        // The 24-bit file has no alpha, so the same red, green and blue are expected, fully
        // opaque. This fails if the conversion blends part-transparent pixels with a background.
        for (Color p : picture) expected.push_back(alpha ? p : (p | 0xFF000000u));
        EXPECT_TRUE(same_pixels(v, expected, w, w, h));
    }
}

TEST_F(Bmp, RefusesImageMagicksCompressedAndNewerForms) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    // One file is refused for its compression, the other for its longer information header. Both
    // are well-formed, so this checks limits of the loader and not damaged input.
    const struct {
        const char* name;
        const char* command;  // %s: output file
    } cases[] = {
        {"8-bit run-length", "convert -seed 3 -size 40x20 plasma:fractal -type palette -colors 200 -compress rle"},
        {"124-byte information header", "convert -size 40x20 xc:red -type truecolor"},
    };
    // Goes with cases by index: the first command is written with BMP3:, the second with BMP:. A
    // new case needs an entry here too.
    const char* formats[] = {"BMP3:", "BMP:"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string out = (fs::path(dir_) / "refused.bmp").string();
        // The output name is appended to the command, not inserted into it.
        const std::string command = std::string(cases[i].command) + " '" + formats[i] + out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ImagePtr image = fresh();
        const Bytes before = snapshot(*image);
        EXPECT_EQ(gfx::image_load_bmp(out, image.get()), Status::FileIoError);
        EXPECT_EQ(snapshot(*image), before);
    }
}

}  // namespace
