// The intro played as a person plays it, on a private X server: its window
// appears under the program's name, the noise and the boot screen show in
// the monitor frame, one Escape leads to the demo (whose title is the credit
// line) and a second ends the program with status 0. For tests that start
// the program in some form of their own (a package's command, another
// processor's build under its emulator).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "intro/credits.hpp"
#include "tests/support/picture_file.hpp"
#include "tests/support/program.hpp"
#include "tests/support/x_client.hpp"

namespace test_support {

struct IntroPlay {
    std::string title;                   // the window's title during the boot scene
    Picture frame0, frame;               // the monitor frame pictures the intro loads
    bool see_noise = true;               // also catch a frame of the tuning noise
    std::chrono::milliseconds slowness{1};  // waits are this many times the usual (an emulator's)
};

// Plays `intro` (started on `x`'s display, 640 x 480) from its first window
// to its end; the test fails at the first step that does not come.
inline void play_intro(const XClient& x, Program& intro, const IntroPlay& play, const std::string& shots) {
    using namespace std::chrono_literals;
    const auto slow = [&](std::chrono::milliseconds t) { return t * play.slowness.count(); };
    XWindow window = 0;
    ASSERT_TRUE(wait_for([&] { return (window = x.find_window(play.title)) != 0; }, slow(15000ms)))
        << "no window titled " << play.title << "; exit status " << intro.wait(0ms).value_or(999);

    // The frame picture's pixels that are not the key, with the glare's box
    // left out; `inside` must hold for those that are.
    std::vector<std::uint32_t> shot;
    long wrong = 0;
    const auto framed = [&](const Picture& picture, const auto& inside) {
        shot = x.screenshot();
        if (shot.size() != 640u * 480u) return false;
        wrong = 0;
        long compared = 0;
        for (int y = 0; y < 480; ++y) {
            for (int x_ = 0; x_ < 640; ++x_) {
                const std::size_t i = static_cast<std::size_t>(y) * 640 + x_;
                if (x_ >= 380 && x_ <= 500 && y >= 100 && y <= 160) continue;
                if (picture.key[i]) {
                    wrong += !inside(shot[i]);
                } else {
                    ++compared;
                    wrong += shot[i] != picture.rgb[i];
                }
            }
        }
        return compared > 100000 && wrong == 0;
    };

    if (play.see_noise) {
        // The tuning noise: grey pixels of many levels behind the glass.
        std::set<std::uint32_t> levels;
        const bool noise = wait_for(
            [&] {
                levels.clear();
                return framed(play.frame0,
                              [&](std::uint32_t c) {
                                  const std::uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
                                  levels.insert(r);
                                  return r == g && g == b;
                              }) &&
                       levels.size() > 64;
            },
            slow(10000ms));
        if (!noise) save_ppm(shot, x.screen_w(), x.screen_h(), shots + "_noise");
        ASSERT_TRUE(noise) << wrong << " pixels are not the monitor and its noise";
    }

    // The boot screen: the switched-on frame all around, the computer's dark
    // blue screen inside it.
    constexpr std::uint32_t dark_blue = 0x32327Fu;
    const bool boot = wait_for(
        [&] { return framed(play.frame, [](std::uint32_t) { return true; }) && shot[314 * 640 + 399] == dark_blue; },
        slow(30000ms));
    if (!boot) save_ppm(shot, x.screen_w(), x.screen_h(), shots + "_boot");
    ASSERT_TRUE(boot) << wrong << " frame pixels differ";

    // Escape, held as long as a person holds it.
    constexpr unsigned escape_keycode = 9;
    const auto press_escape = [&] {
        x.key(escape_keycode, true);
        std::this_thread::sleep_for(80ms);
        x.key(escape_keycode, false);
    };
    const std::string demo_title(intro::credit_line);
    x.focus(window);
    ASSERT_TRUE(wait_for(
        [&] {
            if (x.find_window(demo_title) != 0) return true;
            press_escape();
            return wait_for([&] { return x.find_window(demo_title) != 0; }, slow(1000ms));
        },
        slow(10000ms)))
        << "the first Escape did not lead to the demo";
    std::optional<int> status;
    ASSERT_TRUE(wait_for(
        [&] {
            const XWindow demo = x.find_window(demo_title);
            if (demo != 0) x.focus(demo);
            press_escape();
            return (status = intro.wait(slow(1000ms))).has_value();
        },
        slow(10000ms)))
        << "the second Escape did not end the program";
    EXPECT_EQ(*status, 0);
}

}  // namespace test_support
