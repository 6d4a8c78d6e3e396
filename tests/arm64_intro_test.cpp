// The 64-bit ARM build of the intro (preset arm64) as an ARM machine runs it,
// here under qemu-aarch64-static on a private X server (an X client speaks
// the same protocol from any processor): noise, boot screen, Escape to the
// demo, Escape ending it with status 0, on both Linux back ends. The build
// must be there (make test builds it first); without it or the emulator the
// test is skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/intro_play.hpp"
#include "tests/support/program.hpp"
#include "tests/support/x_client.hpp"
#include "tests/support/xvfb.hpp"

namespace {

namespace fs = std::filesystem;

class Arm64Intro : public ::testing::TestWithParam<const char*> {};

TEST_P(Arm64Intro, PlaysFromNoiseToTheEnd) {
    if (!test_support::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    if (!test_support::program_installed("qemu-aarch64-static")) {
        GTEST_SKIP() << "qemu-aarch64-static is not installed (Debian package qemu-user-static)";
    }
    if (!fs::exists(ARM64_INTRO)) GTEST_SKIP() << ARM64_INTRO << " is not built (cmake --build --preset arm64)";
    const fs::path data = fs::path(SOURCE_DIR) / "data";
    test_support::IntroPlay play;
    play.title = "intro";
    play.frame0 = test_support::picture_load_bmp(data / "frame0.bmp");
    play.frame = test_support::picture_load_bmp(data / "frame.bmp");
    // Every instruction emulated: the waits are longer, the steps the same.
    play.slowness = std::chrono::milliseconds(4);

    test_support::Xvfb server({640, 480, 24, true});
    ASSERT_TRUE(server.ok()) << server.error();
    test_support::XClient x(server.display());
    ASSERT_TRUE(x.ok());
    // SDL, unless its video driver is one that cannot show a window: then
    // the intro goes on to X11, as on a machine without SDL's X11 support.
    const bool x11 = std::string(GetParam()) == "X11";
    test_support::Program intro({"/usr/bin/env", std::string("SDL_VIDEODRIVER=") + (x11 ? "dummy" : "x11"),
                                 "qemu-aarch64-static", ARM64_INTRO},
                                data.string(), server.display());
    ASSERT_TRUE(intro.started());
    test_support::play_intro(x, intro, play, std::string("arm64_intro_") + GetParam());
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Arm64Intro, ::testing::Values("SDL", "X11"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
