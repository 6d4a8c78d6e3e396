// The built-in font table: known glyphs, and that tools/make_font reproduces
// the checked-in file from the seabios VGA image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gfx/font_builtin.hpp"
#include "gfx/text.hpp"

namespace {

namespace fs = std::filesystem;
// Input for the reproduction test only. The test is skipped when nothing exists at this path.
constexpr const char* bios_image = "/usr/share/seabios/vgabios-stdvga.bin";

// Binary mode keeps line endings as stored, so comparisons are byte for byte. A file that cannot
// be opened reads as an empty string.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BuiltinFont, KnownGlyphs) {
    const struct {
        int code;
        std::array<std::uint8_t, 8> rows;
    } cases[] = {
        {65, {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}},   // A, leftmost pixel in bit 0
        {1, {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},    // the smiling face
        {219, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // full block
        {0, {}},
        {32, {}},
        {255, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Each glyph takes 8 consecutive bytes, one per row, so row 0 of 'A' is at 8 * 65 = 520.
        // Its 0x0C sets bits 2 and 3, the third and fourth pixels from the left.
        for (int r = 0; r < 8; ++r) EXPECT_EQ(gfx::detail::builtin_font[8 * c.code + r], c.rows[static_cast<std::size_t>(r)]) << "row " << r;
    }
}

TEST(BuiltinFont, EveryPrintableCharacterBesidesSpaceHasInk) {
    for (int code = 33; code < 127; ++code) {
        int ink = 0;
        // Counts the rows with at least one pixel set, not the pixels themselves.
        for (int r = 0; r < 8; ++r) ink += gfx::detail::builtin_font[8 * code + r] != 0;
        EXPECT_GT(ink, 0) << "code " << code;
    }
}

class MakeFont : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/font_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Returns the tool's exit code, or -1 if the shell did not exit normally. Single quotes let
    // the paths contain spaces, but not a single quote.
    int run(const std::string& input, const std::string& output) {
        const std::string command = std::string("'") + MAKE_FONT_PATH + "' '" + input + "' '" + output + "' 2>/dev/null";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string dir_;
};

TEST_F(MakeFont, ReproducesTheCheckedInTable) {
    if (!fs::exists(bios_image)) GTEST_SKIP() << bios_image << " is missing (Debian package seabios)";
    const char* source_dir = std::getenv("INTRO_SOURCE_DIR");
    if (source_dir == nullptr) source_dir = SOURCE_DIR;
    const std::string out = dir_ + "/font_builtin.cpp";
    ASSERT_EQ(run(bios_image, out), 0);
    const std::string made = read_text(out);
    // Two unreadable files would both read as empty and compare equal, so the output must first
    // prove non-empty.
    EXPECT_FALSE(made.empty());
    EXPECT_EQ(made, read_text(std::string(source_dir) + "/gfx/font_builtin.cpp"))
        << "regenerate with: make_font " << bios_image << " gfx/font_builtin.cpp";
}

TEST_F(MakeFont, FindsTheTableByItsSignatureAndReversesTheBits) {
    // A made-up image: some noise, then the signature and glyphs 2..255 with
    // glyph c's rows all equal to c, in the image's own bit order.
    std::string image(333, '\x5A');
    // Glyph 0, all blank. The noise has no zero bytes, so the table starts at exactly 333 and the
    // image ends at 333 + 256 * 8 = 2381 bytes.
    image += std::string(8, '\0');
    for (unsigned char b : {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}) image += static_cast<char>(b);
    for (int c = 2; c < 256; ++c) image += std::string(8, static_cast<char>(c));
    const struct {
        const char* name;
        std::string bytes;
        int exit_code;
    } cases[] = {
        {"signature found", image, 0},
        {"table cut short", image.substr(0, image.size() - 1), 1},
        {"no signature", std::string(4096, '\0'), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir_ + "/image.bin", out = dir_ + "/out.cpp";
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the tool runs.
        std::ofstream(in, std::ios::binary) << c.bytes;
        // Clears the previous case's output, so a later read sees only what this run wrote.
        fs::remove(out);
        EXPECT_EQ(run(in, out), c.exit_code);
        if (c.exit_code != 0) continue;
        const std::string made = read_text(out);
        // Glyph 0x01 (bits 00000001) reverses to 0x80 and 0x06 to 0x60.
        EXPECT_NE(made.find("0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E,  // 1\n"), std::string::npos);
        // The face's rows read the same in both directions, so the reversal shows only from here
        // on: 2 is 00000010 and becomes 01000000, 0x40.
        EXPECT_NE(made.find("0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40,  // 2\n"), std::string::npos);
        EXPECT_NE(made.find("0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x60,  // 6\n"), std::string::npos);
        EXPECT_NE(made.find("0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0,  // 15\n"), std::string::npos);
        EXPECT_NE(made.find("0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82,  // 65 'A'\n"), std::string::npos);
        // The reported offset is that of blank glyph 0, not of the face 8 bytes later.
        EXPECT_NE(made.find("found at\n// byte 333 "), std::string::npos);
    }
}

}  // namespace
