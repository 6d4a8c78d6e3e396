// The intro's frames are the same on every build: a driven run with the
// pictures, sampled four times a second of timeline, must give exactly the
// hashes in tests/data/frame_hashes.txt, whether the blits run the SIMD
// routines or the scalar ones (GFX_FORCE_SCALAR=1), and whatever the compiler,
// C library or platform.
//
// The run (clock origin 1000.25, 0.004 s a clock reading) covers the whole
// boot scene, no key pressed: the noise phase (0 to 3.75 s), the typing, the
// search, the loading and the flashing ring (to 32.75 s); then 8.25 s of the
// demo scene, long enough for the raster bar's bounces, stars that respawn
// and the frame counter, until Escape ends it at `run_end`: 164 samples.
// Each sample is hashed with 64-bit FNV-1a over the page's pixels, each pixel
// as its four bytes in little-endian order, so the hash is the same on any
// byte order.
//
// To regenerate the file after a change that is meant to change the pictures:
//   INTRO_WRITE_FRAME_HASHES=$PWD/tests/data/frame_hashes.txt build/release/tests/frame_hashes_test
// The test then writes the list it computed there (and still compares it with
// the file it read before).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driven/driven.hpp"
#include "intro/demo_scene.hpp"

namespace {

constexpr double sample_rate = 4.0;
constexpr double run_end = 41.0;  // timeline second: 8.25 s of demo scene

std::uint64_t frame_hash(const std::uint32_t* pixels, std::size_t count) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i < count; ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= (pixels[i] >> shift) & 0xFFu;
            h *= 0x100000001b3u;
        }
    }
    return h;
}

struct Hashed {
    double time = 0.0;
    std::uint64_t hash = 0;
};

// The source tree: the intro's pictures in data/, the list in tests/data/.
std::filesystem::path source_directory() {
    if (const char* source = std::getenv("INTRO_SOURCE_DIR")) return source;
    return FRAME_HASHES_SOURCE_DIR;
}

std::string format_line(const Hashed& h) {
    char line[64];
    std::snprintf(line, sizeof line, "%.2f %016" PRIx64, h.time, h.hash);
    return line;
}

// Lines "<second> <16 hex digits>"; '#' starts a comment line. Fails the
// test on anything else.
std::vector<Hashed> read_list(const std::filesystem::path& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::vector<Hashed> list;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Hashed h;
        std::string hex, rest;
        fields >> h.time >> hex;
        if (!fields || hex.size() != 16 || hex.find_first_not_of("0123456789abcdef") != std::string::npos ||
            (fields >> rest)) {
            ADD_FAILURE() << path << ":" << number << ": not \"<second> <16 hex digits>\": " << line;
            continue;
        }
        h.hash = std::strtoull(hex.c_str(), nullptr, 16);
        list.push_back(h);
    }
    return list;
}

void write_list(const std::filesystem::path& path, const std::vector<Hashed>& list) {
    std::ofstream out(path, std::ios::binary);
    out << "# The intro's frames, as every build must draw them (tests/frame_hashes_test.cpp).\n"
           "# A driven run with the pictures of data/: clock origin 1000.25, 0.004 s a clock\n"
           "# reading, the visible page sampled 4 times a second of timeline, from 0 s\n"
           "# through the boot scene (to 32.75 s) and the demo scene until 41 s.\n"
           "# Each line: the timeline second, then the sample's 64-bit FNV-1a over its pixels,\n"
           "# each 32-bit pixel as its 4 bytes in little-endian order.\n"
           "# Regenerate with the optimised build, from the source directory:\n"
           "#   INTRO_WRITE_FRAME_HASHES=$PWD/tests/data/frame_hashes.txt build/release/tests/frame_hashes_test\n";
    for (const Hashed& h : list) out << format_line(h) << '\n';
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

// The one value of the frames that comes from the C library's sine: the
// scroller's row. Each library (glibc's variants on x86-64 and ARM, MinGW's,
// the browser's) may differ in the last bits of sin; for every height of the
// raster bar the row is so far from a rounding boundary (at least 1e-4 of a
// pixel, three steps of the float it becomes) that no such difference can
// move the text.
TEST(FrameHash, TheScrollersRowDoesNotRestOnTheLastBitsOfTheSine) {
    for (std::int32_t bar_y = 100; bar_y <= 300; ++bar_y) {
        const double height = intro::scroller_height(bar_y);
        const double to_boundary = std::abs(height - std::floor(height) - 0.5);
        EXPECT_GE(to_boundary, 1e-4) << "bar at row " << bar_y << ": the scroller at " << height;
    }
}

TEST(FrameHash, IsFnv1aOverLittleEndianBytes) {
    // FNV-1a 64 of the empty string, and of the bytes "abcd" and "abcdefgh".
    EXPECT_EQ(frame_hash(nullptr, 0), 0xcbf29ce484222325u);
    const std::uint32_t abcd[] = {0x64636261u};
    EXPECT_EQ(frame_hash(abcd, 1), 0xfc179f83ee0724ddu);
    const std::uint32_t abcdefgh[] = {0x64636261u, 0x68676665u};
    EXPECT_EQ(frame_hash(abcdefgh, 2), 0x25da8c1836a8d66du);
}

TEST(FrameHashes, EveryBuildDrawsTheSameFrames) {
    intro::DrivenRun settings;
    settings.clock_origin = 1000.25;
    settings.step = 0.004;
    settings.sample_rate = sample_rate;
    settings.end = run_end;
    std::vector<Hashed> got;
    settings.on_sample = [&](const intro::Sample& s) {
        ASSERT_EQ(s.width, 640);
        ASSERT_EQ(s.height, 480);
        got.push_back({s.time, frame_hash(s.pixels, static_cast<std::size_t>(s.width) * s.height)});
    };

    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(source_directory() / "data");
    char name[] = "intro";
    char* argv[] = {name, nullptr};
    const int status = intro::driven_run(settings, 1, argv);
    std::filesystem::current_path(previous);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(run_end * sample_rate)) << "a sample every 1/4 s until the end";

    const auto file = source_directory() / "tests" / "data" / "frame_hashes.txt";
    const std::vector<Hashed> expected = read_list(file);
    if (const char* out = std::getenv("INTRO_WRITE_FRAME_HASHES"); out != nullptr && *out != '\0') {
        write_list(out, got);
    }

    std::size_t differ = 0;
    std::ostringstream first;
    for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
        const std::string want = i < expected.size() ? format_line(expected[i]) : "nothing";
        const std::string have = i < got.size() ? format_line(got[i]) : "nothing";
        if (want == have) continue;
        if (differ++ == 0) first << "first at sample " << i << ": expected " << want << ", got " << have;
    }
    EXPECT_EQ(differ, 0u) << differ << " of " << std::max(got.size(), expected.size()) << " samples differ from "
                          << file << "; " << first.str()
                          << ". If the pictures are meant to change, regenerate the file (see its header).";
}

}  // namespace
