// Two monitors side by side on one X screen (Xorg's dummy driver, RandR
// outputs, openbox): full screen covers the primary monitor alone, and a
// window is centred on it, with the primary monitor on either side, on both
// Linux back ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gfx/screen.hpp"
#include "tests/support/display_backend.hpp"
#include "tests/support/picture_file.hpp"
#include "tests/support/xorg_dummy.hpp"

namespace {

using namespace display_support;

constexpr int monitor_w = 1920, monitor_h = 1080;

struct Case {
    const char* backend;
    bool primary_right;  // the primary monitor is the right one (DUMMY1)
    bool full_screen;
};

std::string case_name(const Case& c) {
    return std::string(c.backend) + (c.primary_right ? "PrimaryRight" : "PrimaryLeft") +
           (c.full_screen ? "FullScreen" : "Window");
}

class TwoMonitors : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override {
        gfx::screen_close();
        gfx::screen_request_backend("");
        client_.reset();
        server_.reset();
    }

    std::unique_ptr<test_support::XorgDummy> server_;
    std::unique_ptr<XClient> client_;
};

TEST_P(TwoMonitors, ThePrimaryMonitorAloneShowsThePage) {
    const Case& c = GetParam();
    if (const std::string why = test_support::XorgDummy::unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!backend_built(c.backend)) GTEST_SKIP() << "the " << c.backend << " back end is not built";
    if (!test_support::program_installed("openbox")) GTEST_SKIP() << "openbox is not installed";

    server_ = std::make_unique<test_support::XorgDummy>(2 * monitor_w, monitor_h);
    ASSERT_TRUE(server_->ok()) << server_->error();
    ASSERT_TRUE(server_->xrandr("--addmode DUMMY1 1920x1080"));
    ASSERT_TRUE(server_->xrandr("--output DUMMY0 --mode 1920x1080 --pos 0x0 --output DUMMY1 --mode 1920x1080 --pos 1920x0"));
    ASSERT_TRUE(server_->xrandr(std::string("--output ") + (c.primary_right ? "DUMMY1" : "DUMMY0") + " --primary"));
    // A query that probes the outputs: until one, the dummy driver's cached
    // state (which SDL reads) still has the second output disconnected, where
    // a real server probes at each hot-plug.
    ASSERT_TRUE(server_->xrandr(""));
    // Opened after the screen took its size, which a connection reads once.
    client_ = std::make_unique<XClient>(server_->display());
    ASSERT_TRUE(client_->ok());
    ASSERT_EQ(client_->screen_w(), 2 * monitor_w);
    ASSERT_TRUE(server_->start_window_manager());
    ASSERT_TRUE(wait_for_window_manager(*client_)) << "openbox did not start";
    ::setenv("DISPLAY", server_->display().c_str(), 1);

    const std::string title = "two monitors " + case_name(c);
    gfx::set_window_title(title);
    gfx::screen_request_backend(c.backend);
    ASSERT_EQ(gfx::screen_open(page_w, page_h, 32, 2, c.full_screen ? gfx::screen_full_screen : 0, 0), gfx::Status::Ok)
        << gfx::screen_open_failure();
    XWindow window = 0;
    ASSERT_TRUE(wait_until([&] { return (window = client_->find_window(title)) != 0; })) << "no window";
    write_page(0, [](int x, int y) { return 0xFF000000u | noise(7, x, y); }, 0, page_h - 1, true);
    const std::vector<std::uint32_t> page = read_page(0);

    const int monitor_x = c.primary_right ? monitor_w : 0;
    const Rect monitor{monitor_x, 0, monitor_w, monitor_h};
    const Rect expected_rect = c.full_screen ? monitor
                                             : Rect{monitor_x + (monitor_w - page_w) / 2, (monitor_h - page_h) / 2,
                                                    page_w, page_h};
    Rect seen;
    EXPECT_TRUE(wait_until([&] { return (seen = client_->window_rect(window)) == expected_rect; }, 5000ms))
        << "the window is at " << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height << ", not at "
        << expected_rect.x << "," << expected_rect.y << " " << expected_rect.width << "x" << expected_rect.height;

    // What the monitor shows: the page doubled and centred in full screen,
    // the page itself in the window.
    const Placement where = c.full_screen ? place_page(page_w, page_h, monitor_w, monitor_h, Scaling::Whole)
                                          : Placement{0, 0, page_w, page_h, 1};
    std::vector<std::uint32_t> shot;
    std::string first;
    long wrong = 0;
    const bool shown = wait_until(
        [&] {
            shot = client_->screenshot();
            wrong = count_wrong_pixels(*client_, shot, page, where, expected_rect, 1, &first);
            return wrong == 0;
        },
        5000ms);
    if (!shown) test_support::save_ppm(shot, client_->screen_w(), client_->screen_h(), "monitors_test_" + case_name(c));
    EXPECT_TRUE(shown) << wrong << " wrong pixels; " << first;
}

INSTANTIATE_TEST_SUITE_P(LinuxBackends, TwoMonitors,
                         ::testing::Values(Case{"X11", false, true}, Case{"X11", true, true},
                                           Case{"X11", false, false}, Case{"X11", true, false},
                                           Case{"SDL", false, true}, Case{"SDL", true, true},
                                           Case{"SDL", false, false}, Case{"SDL", true, false}),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
