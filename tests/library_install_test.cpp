// The graphics layer as another project gets it: installed into a prefix of
// its own, only its interface is there and each public header compiles on
// its own; examples/ builds against that prefix through the CMake package and
// through pkg-config, and each build runs under a private X server, draws
// what it says and leaves on Escape with status 0. The same again with the
// layer's Debian package installed by apt, where the test runs as root.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "tests/support/command_output.hpp"
#include "tests/support/scene_support.hpp"
#include "tests/support/picture_file.hpp"
#include "tests/support/program.hpp"
#include "tests/support/x_client.hpp"
#include "tests/support/xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::quoted;
using test_support::run_command;

// The layer installed once for the whole program.
const fs::path& prefix() {
    static const fs::path dir = [] {
        const fs::path d = scene_test::fresh_directory("gfx-prefix");
        const auto r = run_command(std::string(CMAKE_COMMAND) + " --install " + quoted(BUILD_DIR) +
                                   " --component dev --prefix " + quoted(d));
        EXPECT_EQ(r.status, 0) << r.output;
        return d;
    }();
    return dir;
}

TEST(LibraryInstall, InstallsTheInterfaceOnly) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(prefix())) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), prefix()).string());
    }
    std::sort(files.begin(), files.end());
    const std::vector<std::string> expected = {
        "include/kelvorn/gfx/blit.hpp",
        "include/kelvorn/gfx/bmp.hpp",
        "include/kelvorn/gfx/image.hpp",
        "include/kelvorn/gfx/primitives.hpp",
        "include/kelvorn/gfx/report.hpp",
        "include/kelvorn/gfx/screen.hpp",
        "include/kelvorn/gfx/text.hpp",
        "include/kelvorn/gfx/types.hpp",
        "include/kelvorn/runtime/start.hpp",
        "include/kelvorn/runtime/text.hpp",
        std::string(LIBDIR) + "/cmake/KelvornGfx/KelvornGfxConfig.cmake",
        std::string(LIBDIR) + "/cmake/KelvornGfx/KelvornGfxConfigVersion.cmake",
        std::string(LIBDIR) + "/cmake/KelvornGfx/KelvornGfxTargets-" + BUILD_TYPE_LOWER + ".cmake",
        std::string(LIBDIR) + "/cmake/KelvornGfx/KelvornGfxTargets.cmake",
        std::string(LIBDIR) + "/libkelvorn-gfx.a",
        std::string(LIBDIR) + "/libkelvorn-runtime.a",
        std::string(LIBDIR) + "/pkgconfig/kelvorn-gfx.pc",
    };
    EXPECT_EQ(files, expected);

    // Each public header on its own, with nothing but the installed ones
    // on the include path, and no word of the internal namespace.
    for (const std::string& file : files) {
        if (file.rfind("include/", 0) != 0) continue;
        const std::string include = file.substr(std::string("include/kelvorn/").size());
        const auto r = run_command("echo '#include <" + include + ">' | " + CXX_COMPILER +
                                   " -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I" +
                                   quoted(prefix() / "include/kelvorn") + " -x c++ -");
        EXPECT_EQ(r.status, 0) << file << ":\n" << r.output;
        EXPECT_NE(run_command("grep -q 'detail' " + quoted(prefix() / file)).status, 0) << file << " names internals";
    }
}

// Runs the example under a private X server until its picture is on the
// screen, checks it, then presses Escape; the screenshot is kept for a person.
void expect_example_runs(const fs::path& program, const std::string& name) {
    if (!test_support::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    const fs::path picture_file = scene_test::data_directory() / "kelvorn.bmp";
    const test_support::Picture logo = test_support::picture_load_bmp(picture_file);
    ASSERT_EQ(logo.width, 640);

    test_support::Xvfb server({640, 480, 24, true});
    ASSERT_TRUE(server.ok()) << server.error();
    test_support::XClient x(server.display());
    ASSERT_TRUE(x.ok());
    test_support::Program example({program.string(), picture_file.string()}, scene_test::fresh_directory(name).string(),
                                  server.display());
    ASSERT_TRUE(example.started());
    test_support::XWindow window = 0;
    ASSERT_TRUE(test_support::wait_for([&] { return (window = x.find_window("first_screen: Escape leaves")) != 0; }, 15000ms))
        << "no window; exit status " << example.wait(0ms).value_or(999);

    // What first_screen.cpp draws, in window coordinates.
    struct Spot {
        const char* what;
        int x, y;
        std::uint32_t rgb;
    };
    const Spot spots[] = {
        {"background", 320, 455, 0x10204F}, {"frame, left edge", 8, 240, 0xFFD700},
        {"frame, bottom edge", 320, 471, 0xFFD700}, {"first grey box", 50, 430, 0x000000},
        {"last grey box", 590, 430, 0xF0F0F0},
    };
    std::vector<std::uint32_t> shot;
    std::string problem;
    const bool drawn = test_support::wait_for(
        [&] {
            const test_support::Rect r = x.window_rect(window);
            shot = x.screenshot();
            const auto at = [&](int wx, int wy) { return shot[static_cast<std::size_t>(r.y + wy) * x.screen_w() + r.x + wx]; };
            if (r.width != 640 || r.height != 480) return problem = "window of another size", false;
            for (const Spot& s : spots) {
                if (at(s.x, s.y) != s.rgb) return problem = s.what, false;
            }
            // The built-in font's white ink in the line of text.
            int ink = 0;
            for (int y = 24; y < 32; ++y) {
                for (int x_ = 24; x_ < 24 + 8 * 45; ++x_) ink += at(x_, y) == 0xFFFFFF;
            }
            if (ink < 300) return problem = "the line of text", false;
            // The picture's top half, blitted Transparent at (0, 60): its
            // pixels but the key, unchanged.
            for (int y = 0; y < 120; ++y) {
                for (int x_ = 0; x_ < 640; ++x_) {
                    const std::size_t i = logo.index(x_, y);
                    if (!logo.key[i] && at(x_, 60 + y) != logo.rgb[i]) return problem = "the picture", false;
                }
            }
            return true;
        },
        15000ms);
    test_support::save_ppm(shot, x.screen_w(), x.screen_h(), name);
    ASSERT_TRUE(drawn) << "wrong on the screen: " << problem;

    std::optional<int> status;
    ASSERT_TRUE(test_support::wait_for(
        [&] {
            x.focus(window);
            x.key(9, true);
            std::this_thread::sleep_for(50ms);
            x.key(9, false);
            return (status = example.wait(1000ms)).has_value();
        },
        10000ms))
        << "Escape did not end the example";
    EXPECT_EQ(*status, 0);
}

TEST(LibraryInstall, ExampleBuildsThroughTheCMakePackage) {
    const fs::path build = scene_test::fresh_directory("example-cmake");
    const auto configure = run_command(std::string(CMAKE_COMMAND) + " -S " + quoted(EXAMPLES_DIR) + " -B " + quoted(build) +
                                       " -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=" + CXX_COMPILER +
                                       " -DCMAKE_PREFIX_PATH=" + quoted(prefix()));
    ASSERT_EQ(configure.status, 0) << configure.output;
    const auto compile = run_command(std::string(CMAKE_COMMAND) + " --build " + quoted(build));
    ASSERT_EQ(compile.status, 0) << compile.output;
    expect_example_runs(build / "first_screen", "library_install_test_cmake");
}

TEST(LibraryInstall, ExampleBuildsThroughPkgConfig) {
    const fs::path build = scene_test::fresh_directory("example-pkg-config");
    const std::string flags = "$(PKG_CONFIG_PATH=" + quoted(prefix() / LIBDIR / "pkgconfig") +
                              " pkg-config --cflags --libs kelvorn-gfx)";
    const auto compile = run_command(std::string(CXX_COMPILER) + " -std=c++20 -O2 -o " + quoted(build / "first_screen") +
                                     " " + quoted(fs::path(EXAMPLES_DIR) / "first_screen.cpp") + " " + flags);
    ASSERT_EQ(compile.status, 0) << compile.output;
    expect_example_runs(build / "first_screen", "library_install_test_pkg_config");
}

// libkelvorn-gfx-dev as apt installs it, into the system's own folders:
// examples/ builds with no prefix named, through the CMake package and
// through pkg-config. Installing needs root (CI runs as root), so the test
// is skipped otherwise, and where the package is installed already (it is
// left alone); the package it installed is removed again.
TEST(LibraryInstall, ExampleBuildsAgainstTheDebianPackage) {
#ifndef GFX_DEV_DEB
    GTEST_SKIP() << "no libkelvorn-gfx-dev package in this build (doxygen missing)";
#else
    if (::geteuid() != 0) GTEST_SKIP() << "installing a package system-wide needs root";
    if (run_command("dpkg-query -W -f='${Status}' libkelvorn-gfx-dev | grep -q 'install ok installed'").status == 0) {
        GTEST_SKIP() << "libkelvorn-gfx-dev is installed already";
    }
    const auto install = run_command("DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 " +
                                     quoted(GFX_DEV_DEB));
    struct Removal {
        ~Removal() { run_command("DEBIAN_FRONTEND=noninteractive dpkg -r libkelvorn-gfx-dev"); }
    } removal;
    ASSERT_EQ(install.status, 0) << install.output;

    const fs::path cmake_build = scene_test::fresh_directory("example-deb-cmake");
    const auto configure = run_command(std::string(CMAKE_COMMAND) + " -S " + quoted(EXAMPLES_DIR) + " -B " +
                                       quoted(cmake_build) + " -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=" +
                                       CXX_COMPILER);
    ASSERT_EQ(configure.status, 0) << configure.output;
    const auto compile = run_command(std::string(CMAKE_COMMAND) + " --build " + quoted(cmake_build));
    ASSERT_EQ(compile.status, 0) << compile.output;
    expect_example_runs(cmake_build / "first_screen", "library_install_test_deb_cmake");

    const fs::path pc_build = scene_test::fresh_directory("example-deb-pkg-config");
    const auto pc_compile = run_command("env -u PKG_CONFIG_PATH " + std::string(CXX_COMPILER) + " -std=c++20 -O2 -o " +
                                        quoted(pc_build / "first_screen") + " " +
                                        quoted(fs::path(EXAMPLES_DIR) / "first_screen.cpp") +
                                        " $(env -u PKG_CONFIG_PATH pkg-config --cflags --libs kelvorn-gfx)");
    ASSERT_EQ(pc_compile.status, 0) << pc_compile.output;
    expect_example_runs(pc_build / "first_screen", "library_install_test_deb_pkg_config");
#endif
}

}  // namespace
