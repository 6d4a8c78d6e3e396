#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "gfx/backends/headless/headless_backend.hpp"
#include "gfx/backends/backend.hpp"
#include "gfx/primitives.hpp"
#include "gfx/screen.hpp"
#include "gfx/screen_internal.hpp"
#include "runtime/start.hpp"
#include "tests/support/emulator.hpp"
#include "tests/support/stub_backend.hpp"

using namespace gfx;

namespace {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        char* argv[] = {const_cast<char*>("/opt/demo/screen_test.bin")};
        runtime::runtime_start(1, argv);
        screen_request_backend("Headless");
        ASSERT_EQ(screen_open(640, 480, 32, 2, 0, 0), Status::Ok) << screen_open_failure();
    }
    void TearDown() override {
        screen_close();
        screen_request_backend("");
    }

    // Writes straight into a page's memory, bypassing the row-changed flags.
    static void poke(int page, int x, int y, std::uint32_t colour) {
        auto surface = detail::screen_page_surface(page);
        ASSERT_TRUE(surface);
        DisplayLock lock;
        std::memcpy(surface->row(y) + 4 * x, &colour, 4);
    }
    static std::uint32_t shown(int x, int y) {
        const HeadlessMonitor monitor = headless_monitor();
        return monitor.pixels.at(static_cast<std::size_t>(y) * monitor.width + x);
    }
};

TEST_F(ScreenTest, OpensBlackWithPageZeroWorkAndVisible) {
    for (int page = 0; page < 2; ++page) {
        auto surface = detail::screen_page_surface(page);
        ASSERT_TRUE(surface);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                std::uint32_t pixel;
                std::memcpy(&pixel, surface->row(y) + 4 * x, 4);
                ASSERT_EQ(pixel, 0xFF000000u) << page << " " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(screen_set_pages(-1, -1) & 0xFFFF, 0) << "work 0, visible 0";
    ASSERT_TRUE(headless_wait_cycles(2));
    EXPECT_EQ(shown(0, 0), 0xFF000000u);
    EXPECT_EQ(shown(639, 479), 0xFF000000u);
}

TEST_F(ScreenTest, DriverNameAndGeometry) {
    const DriverInfo info = screen_driver_name();
    EXPECT_EQ(info.name, runtime::Text("Headless"));
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(info.depth, 32);
    EXPECT_EQ(info.bytes_per_pixel, 4);
    EXPECT_EQ(info.pitch, 2560);
    EXPECT_EQ(info.refresh_rate, 60);
}

TEST_F(ScreenTest, SetPagesArgumentRules) {
    struct Case {
        int work, visible;
        int previous;  // expected result: previous work | previous visible << 8
        int work_after, visible_after;
    };
    // Applied in sequence; each row starts where the one before left off.
    const Case cases[] = {
        {1, 1, 0x0000, 1, 1},   {-1, -1, 0x0101, 0, 0}, {-1, 1, 0x0000, 0, 1}, {5, 0, 0x0100, 0, 0},
        {1, 5, 0x0000, 1, 0},   {1, -1, 0x0001, 1, 0},  {0, 1, 0x0001, 0, 1},  {-7, 2, 0x0100, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(screen_set_pages(c.work, c.visible), c.previous) << c.work << "," << c.visible;
        const int now = screen_set_pages(-1, -2);  // reads both (and makes both 0; restored below)
        EXPECT_EQ(now, c.work_after | (c.visible_after << 8)) << c.work << "," << c.visible;
        screen_set_pages(c.work_after, c.visible_after);
    }
}

TEST_F(ScreenTest, SwitchingTheVisiblePageShowsItWholeAndTheSamePageSetsNoFlags) {
    ASSERT_TRUE(headless_wait_cycles(2));
    poke(1, 10, 10, 0xFF123456u);
    poke(0, 20, 479, 0xFF00FF00u);  // page 0 is visible, but no flag is set for this write
    screen_set_pages(0, 0);          // the visible page stays: no flags
    ASSERT_TRUE(headless_wait_cycles(3));
    EXPECT_EQ(shown(20, 479), 0xFF000000u) << "a row without its flag is not copied";

    const auto presents = headless_present_count();
    screen_set_pages(0, 1);
    ASSERT_TRUE(headless_wait_cycles(3));
    EXPECT_EQ(shown(10, 10), 0xFF123456u);
    EXPECT_EQ(headless_present_count(), presents + 1) << "one present for the switch, none after";
    screen_set_pages(1, 0);
    ASSERT_TRUE(headless_wait_cycles(3));
    EXPECT_EQ(shown(20, 479), 0xFF00FF00u) << "switching back copies every row";
    EXPECT_EQ(shown(10, 10), 0xFF000000u);
}

// Without an update thread the switch itself shows the new page, before
// screen_set_pages returns, not at the next 10 ms step; a second switch
// within 10 ms of that one waits for the step, so switching back to back is
// shown no more often than the thread would show it.
TEST_F(ScreenTest, WithoutAnUpdateThreadASwitchShowsTheNewPageAtOnce) {
    if (!detail::update_cycles_inline()) GTEST_SKIP() << "the update thread shows the page";
    poke(1, 10, 10, 0xFF123456u);
    const auto presents = headless_present_count();
    const auto start = std::chrono::steady_clock::now();
    screen_set_pages(0, 1);
    EXPECT_EQ(shown(10, 10), 0xFF123456u) << "the new page is shown by the switch";
    EXPECT_EQ(headless_present_count(), presents + 1);
    screen_set_pages(1, 0);
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(10)) {
        EXPECT_EQ(headless_present_count(), presents + 1) << "the second switch waits for the 10 ms step";
        EXPECT_EQ(shown(10, 10), 0xFF123456u);
    }
    ASSERT_TRUE(headless_wait_cycles(2));
    EXPECT_EQ(shown(10, 10), 0xFF000000u) << "the step shows the page switched back to";
}

// While the program switches pages at least every 40 ms, its cycles run at
// the switches only: a key read in between gives the browser no turn. Once
// the switches stop for 40 ms, key reads run the cycles again.
TEST_F(ScreenTest, WithoutAnUpdateThreadKeyReadsRunNoCycleBetweenFrames) {
    if (!detail::update_cycles_inline()) GTEST_SKIP() << "the update thread runs the cycles";
    using clock = std::chrono::steady_clock;
    const auto wait_until = [](clock::time_point t) {
        while (clock::now() < t) {
        }
    };
    const auto switched = clock::now();
    screen_set_pages(1, 1);  // shown at once; page 1 is now the work page and the visible one
    draw_point(nullptr, 10, 10, 0xFFABCDEFu, 0, 0);
    const auto presents = headless_present_count();
    wait_until(switched + std::chrono::milliseconds(15));
    key_down(key_escape);
    if (clock::now() - switched < std::chrono::milliseconds(40)) {
        EXPECT_EQ(headless_present_count(), presents) << "a key read between frames runs no cycle";
    }
    wait_until(switched + std::chrono::milliseconds(45));
    key_down(key_escape);
    EXPECT_EQ(headless_present_count(), presents + 1) << "with no switch for 40 ms, key reads run cycles";
    EXPECT_EQ(shown(10, 10), 0xFFABCDEFu);
}

TEST_F(ScreenTest, KeyRangeAndTapLatching) {
    EXPECT_EQ(key_down(1), 0);
    headless_press_key(1);
    headless_release_key(1);  // released before any sample
    EXPECT_EQ(key_down(1), -1) << "a tap reads as held";
    ASSERT_TRUE(headless_wait_cycles(1));
    // The first sample after the tap still reports it (latched); the one after, not.
    ASSERT_TRUE(headless_wait_cycles(2));
    EXPECT_EQ(key_down(1), 0);

    headless_press_key(57);
    ASSERT_TRUE(headless_wait_cycles(3));
    EXPECT_EQ(key_down(57), -1) << "held across samples";
    EXPECT_EQ(key_down(57), -1);
    headless_release_key(57);
    ASSERT_TRUE(headless_wait_cycles(3));
    EXPECT_EQ(key_down(57), 0);

    headless_press_key(127);
    for (int code : {-1, 128, 1000, INT32_MIN}) EXPECT_EQ(key_down(code), 0) << code;
    EXPECT_EQ(key_down(127), -1);
}

// As on a real keyboard: without the focus every key reads as up; when it
// returns, the keys still held read as held again, and a key pressed and
// let go of meanwhile (it went to another window) does not.
TEST_F(ScreenTest, FocusChangeClearsKeysAndMarksEveryRow) {
    headless_press_key(1);
    ASSERT_TRUE(headless_wait_cycles(2));
    ASSERT_EQ(key_down(1), -1);
    poke(0, 5, 5, 0xFFABCDEFu);  // no flag
    headless_set_focus(false);
    ASSERT_TRUE(headless_wait_cycles(3));
    EXPECT_EQ(key_down(1), 0) << "cleared and not sampled while inactive";
    EXPECT_EQ(shown(5, 5), 0xFFABCDEFu) << "every row was marked changed";
    headless_press_key(2);
    headless_set_key_now(3, true);
    headless_press_key(4);
    headless_release_key(4);
    ASSERT_TRUE(headless_wait_cycles(3));
    for (const int code : {2, 3, 4}) {
        EXPECT_EQ(key_down(code), 0) << code << ": keys reach the table only through a sample, and none runs "
                                                "without the focus";
    }
    headless_set_focus(true);
    ASSERT_TRUE(headless_wait_cycles(3));
    for (const int code : {1, 2, 3}) EXPECT_EQ(key_down(code), -1) << code << ": held when the focus returned";
    EXPECT_EQ(key_down(4), 0) << "pressed and let go of while the focus was away";
    headless_release_key(1);
    ASSERT_TRUE(headless_wait_cycles(3));
    EXPECT_EQ(key_down(1), 0);
}

TEST_F(ScreenTest, MouseCursorClampsAndLeavesWhatIsNegative) {
    EXPECT_EQ(set_mouse_cursor(0, 0, 0, 1), Status::Ok);
    ASSERT_TRUE(headless_wait_cycles(2));
    HeadlessWindow window = headless_window();
    EXPECT_EQ(window.pointer_x, 0);
    EXPECT_EQ(window.pointer_y, 0);
    EXPECT_TRUE(window.pointer_hidden);
    EXPECT_TRUE(window.pointer_confined);

    EXPECT_EQ(set_mouse_cursor(700, -5, -1, -1), Status::Ok);
    ASSERT_TRUE(headless_wait_cycles(2));
    window = headless_window();
    EXPECT_EQ(window.pointer_x, 639);
    EXPECT_EQ(window.pointer_y, 0);
    EXPECT_TRUE(window.pointer_hidden) << "visibility unchanged";
    EXPECT_TRUE(window.pointer_confined) << "confinement unchanged";

    EXPECT_EQ(set_mouse_cursor(-1, 900, 1, 0), Status::Ok);
    ASSERT_TRUE(headless_wait_cycles(2));
    window = headless_window();
    EXPECT_EQ(window.pointer_x, 639) << "a negative x leaves the pointer";
    EXPECT_FALSE(window.pointer_hidden);
    EXPECT_FALSE(window.pointer_confined);
    EXPECT_EQ(set_mouse_cursor(10, 900, -1, -1), Status::Ok);
    ASSERT_TRUE(headless_wait_cycles(2));
    EXPECT_EQ(headless_window().pointer_y, 479);
}

TEST_F(ScreenTest, TitleDefaultsToTheProgramNameAndKeeps127Characters) {
    ASSERT_TRUE(headless_wait_cycles(1));
    EXPECT_EQ(headless_window().title, "screen_test");
    EXPECT_EQ(window_title(), "screen_test");
    // A program's name is a title like any other: its first 127 characters.
    std::string long_path = "/opt/" + std::string(200, 'n') + ".bin";
    char* argv[] = {long_path.data()};
    runtime::runtime_start(1, argv);
    EXPECT_EQ(window_title(), std::string(127, 'n'));
    screen_close();
    ASSERT_EQ(screen_open(640, 480, 32, 2, 0, 0), Status::Ok);
    ASSERT_TRUE(headless_wait_cycles(1));
    EXPECT_EQ(headless_window().title, std::string(127, 'n'));

    const std::string long_title(200, 'x');
    set_window_title(long_title);
    EXPECT_EQ(window_title(), std::string(127, 'x'));
    ASSERT_TRUE(headless_wait_cycles(2));
    EXPECT_EQ(headless_window().title, std::string(127, 'x'));
}

TEST_F(ScreenTest, ModeSwitchReopensUnlessForbidden) {
    ASSERT_TRUE(headless_wait_cycles(1));
    const HeadlessWindow before = headless_window();
    poke(0, 7, 7, 0xFF0000FFu);
    headless_request_switch();
    ASSERT_TRUE(headless_wait_cycles(3));
    HeadlessWindow after = headless_window();
    EXPECT_NE(after.full_screen, before.full_screen);
    EXPECT_EQ(after.opens, before.opens + 1);
    EXPECT_EQ(shown(7, 7), 0xFF0000FFu) << "every row is shown again after a switch";

    screen_close();
    ASSERT_EQ(screen_open(640, 480, 32, 2, screen_fixed_mode, 0), Status::Ok);
    ASSERT_TRUE(headless_wait_cycles(1));
    const HeadlessWindow fixed = headless_window();
    headless_request_switch();
    ASSERT_TRUE(headless_wait_cycles(3));
    EXPECT_EQ(headless_window().full_screen, fixed.full_screen);
    EXPECT_EQ(headless_window().opens, fixed.opens);
}

TEST_F(ScreenTest, AfterCloseEveryOperationActsAsWithoutAScreen) {
    screen_close();
    EXPECT_EQ(screen_set_pages(0, 1), -1);
    EXPECT_EQ(screen_driver_name().name, runtime::Text());
    EXPECT_EQ(screen_driver_name().pitch, 0);
    EXPECT_EQ(set_mouse_cursor(0, 0, 0, -1), Status::IllegalCall);
    EXPECT_EQ(key_down(1), 0);
    set_window_title("kept without a screen");
    EXPECT_EQ(window_title(), "kept without a screen");
    EXPECT_FALSE(headless_wait_cycles(1));
    screen_close();  // twice is harmless
}

TEST(Screen, OpenRefusalsLeaveTheOpenScreen) {
    screen_request_backend("Headless");
    ASSERT_EQ(screen_open(320, 200, 32, 0, 0, 0), Status::Ok);
    struct Case { int w, h, depth; };
    const Case bad[] = {{0, 480, 32}, {640, 0, 32}, {-1, 480, 32}, {640, 480, 3}, {640, 480, 0}, {640, 480, 64}};
    for (const auto& c : bad) EXPECT_EQ(screen_open(c.w, c.h, c.depth, 2, 0, 0), Status::IllegalCall) << c.depth;
    EXPECT_EQ(screen_driver_name().width, 320) << "the open screen is left as it is";
    EXPECT_EQ(screen_set_pages(0, 1), 0) << "page count 0 became 1: index 1 is ignored";
    EXPECT_EQ(screen_set_pages(-1, -1), 0);

    ASSERT_EQ(screen_open(640, 480, 24, 2, 0, 0), Status::Ok);
    EXPECT_EQ(screen_driver_name().depth, 32) << "24 becomes 32";
    screen_close();

    screen_request_backend("NoSuchDisplay");
    EXPECT_EQ(screen_open(640, 480, 32, 2, 1, 0), Status::IllegalCall);
    EXPECT_NE(screen_open_failure().find("NoSuchDisplay"), std::string::npos);
    EXPECT_EQ(screen_set_pages(0, 1), -1);
    screen_request_backend("");
}

TEST(Screen, SixteenBitPagesReachTheMonitorAsColour) {
    screen_request_backend("Headless");
    ASSERT_EQ(screen_open(64, 8, 16, 2, 0, 0), Status::Ok);
    auto surface = detail::screen_page_surface(1);
    ASSERT_TRUE(surface);
    {
        DisplayLock lock;
        const std::uint16_t red = 0xF800;
        std::memcpy(surface->row(3) + 2 * 4, &red, 2);
    }
    screen_set_pages(0, 1);
    ASSERT_TRUE(headless_wait_cycles(3));
    const HeadlessMonitor monitor = headless_monitor();
    EXPECT_EQ(monitor.pixels.at(3 * 64 + 4), 0xFFF80000u);
    EXPECT_EQ(monitor.pixels.at(0), 0xFF000000u);
    screen_close();
    screen_request_backend("");
}

// A back end that opens until told to refuse, and asks for a switch of
// mode (as Alt+Enter would) when told to.
struct RefusalControl {
    std::atomic<bool> refuse{false};
    std::atomic<bool> refuse_full_screen{false};
    std::atomic<bool> switch_asked{false};
    std::atomic<int> polls{0};
    std::atomic<bool> give_up{false};
} g_refusal;

class RefusingBackend final : public test_support::StubBackend {
public:
    bool open(const detail::DisplayRequest& request, std::string& why) override {
        if (!g_refusal.refuse && !(request.full_screen && g_refusal.refuse_full_screen)) {
            return StubBackend::open(request, why);
        }
        why = "refused on request";
        return false;
    }
    void poll() override {
        if (g_refusal.switch_asked.exchange(false)) ask_switch();
        ++g_refusal.polls;
        if (g_refusal.give_up.exchange(false)) input().gave_up("its device cannot be made again");
    }
};

std::unique_ptr<detail::Backend> make_refusing_backend() { return std::make_unique<RefusingBackend>(); }

// Until done() holds, runs an update cycle on this thread where the build
// runs them inline, else gives the update thread 10 ms; `tries` times at
// most.
void cycle_until(const std::function<bool()>& done, int tries) {
    for (int i = 0; i < tries && !done(); ++i) {
        if (!detail::run_update_cycle_now()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Opens full screen on the refusing back end (first in `table`), then makes
// it refuse both modes of a switch.
void open_and_refuse_a_switch(std::span<const detail::BackendEntry> table) {
    char* argv[] = {const_cast<char*>("/opt/demo/screen_test.bin")};
    runtime::runtime_start(1, argv);
    g_refusal.refuse = false;
    detail::backend_table_replace(table);
    ASSERT_EQ(screen_open(640, 480, 32, 2, screen_full_screen, 0), Status::Ok) << screen_open_failure();
    ASSERT_EQ(std::string(screen_driver_name().name.view()), "Refusing");
    g_refusal.refuse = true;
    g_refusal.switch_asked = true;
}

// A switch that cannot reopen either mode goes on with the next back end
// that opens, in the mode asked for; the program's pages, keys and title
// carry over.
TEST(Screen, ASwitchThatCannotReopenFallsBackToTheNextBackEnd) {
    const detail::BackendEntry table[] = {
        {"Refusing", make_refusing_backend, detail::BackendOffer::EverySearch, nullptr},
        {"Headless", detail::make_headless_backend, detail::BackendOffer::EverySearch, nullptr},
    };
    set_window_title("fallback");
    open_and_refuse_a_switch(table);
    auto page = detail::screen_page_surface(0);
    ASSERT_TRUE(page);
    {
        DisplayLock lock;
        const std::uint32_t blue = 0xFF0000FFu;
        std::memcpy(page->row(9) + 4 * 9, &blue, 4);
    }
    const auto driver = [] { return std::string(screen_driver_name().name.view()); };
    cycle_until([&] { return driver() == "Headless"; }, 200);
    EXPECT_EQ(driver(), "Headless");
    ASSERT_TRUE(headless_wait_cycles(2));
    const HeadlessWindow window = headless_window();
    EXPECT_TRUE(window.open);
    EXPECT_FALSE(window.full_screen) << "the switch asked for a window";
    EXPECT_EQ(window.title, "fallback");
    EXPECT_EQ(headless_monitor().pixels.at(9 * 640 + 9), 0xFF0000FFu) << "every row is shown on the new back end";
    headless_press_key(key_escape);
    EXPECT_EQ(key_down(key_escape), -1) << "keys come from the new back end";
    screen_close();
    detail::backend_table_replace({});
}

// A switch refused by the only back end goes on in the old mode and says so
// in one line; the program is not ended.
TEST(Screen, ARefusedSwitchKeepsTheOldModeAndSaysSo) {
    char* argv[] = {const_cast<char*>("/opt/demo/screen_test.bin")};
    runtime::runtime_start(1, argv);
    const detail::BackendEntry table[] = {{"Refusing", make_refusing_backend, detail::BackendOffer::EverySearch, nullptr}};
    g_refusal.refuse = false;
    g_refusal.refuse_full_screen = true;
    detail::backend_table_replace(table);
    ASSERT_EQ(screen_open(640, 480, 32, 2, 0, 0), Status::Ok) << screen_open_failure();
    ::testing::internal::CaptureStderr();
    g_refusal.switch_asked = true;
    // Two polls after the one that asked: the switch has run in between.
    const int target = g_refusal.polls + 3;
    cycle_until([&] { return g_refusal.polls >= target; }, 500);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_GE(g_refusal.polls, target);
    // The browser build's standard error is the console's, which a redirected
    // descriptor does not catch: the line is checked where it can be read.
    ::testing::internal::CaptureStderr();
    std::fputs("probe\n", stderr);
    if (::testing::internal::GetCapturedStderr() == "probe\n") {
        EXPECT_EQ(said, "screen_test: cannot switch to full screen (Refusing: refused on request)\n");
    }
    EXPECT_EQ(std::string(screen_driver_name().name.view()), "Refusing") << "the screen is still open";
    screen_close();
    g_refusal.refuse_full_screen = false;
    detail::backend_table_replace({});
}

// A back end that gives its display up while showing it (a display device
// that cannot be made again) hands over to the next one as a failed switch
// does, in the mode it was in.
TEST(Screen, ABackEndThatGivesUpHandsOverToTheNextInTheSameMode) {
    const detail::BackendEntry table[] = {
        {"Refusing", make_refusing_backend, detail::BackendOffer::EverySearch, nullptr},
        {"Headless", detail::make_headless_backend, detail::BackendOffer::EverySearch, nullptr},
    };
    g_refusal.refuse = false;
    detail::backend_table_replace(table);
    set_window_title("handed over");
    ASSERT_EQ(screen_open(640, 480, 32, 2, screen_full_screen, 0), Status::Ok) << screen_open_failure();
    g_refusal.give_up = true;
    const auto driver = [] { return std::string(screen_driver_name().name.view()); };
    cycle_until([&] { return driver() == "Headless"; }, 200);
    EXPECT_EQ(driver(), "Headless");
    ASSERT_TRUE(headless_wait_cycles(2));
    const HeadlessWindow window = headless_window();
    EXPECT_TRUE(window.open);
    EXPECT_TRUE(window.full_screen);
    EXPECT_EQ(window.title, "handed over");
    screen_close();
    detail::backend_table_replace({});
}

// With no back end left that opens, the program ends at once with status 1
// and one line saying why, rather than running on a closed display.
#if GTEST_HAS_DEATH_TEST
TEST(ScreenDeathTest, ASwitchWithNoBackEndLeftEndsTheProgramWithOneLine) {
    // Under an emulator the program cannot start itself again, so the child
    // is a fork; no screen is open here, so no other thread is forked away.
    GTEST_FLAG_SET(death_test_style, test_support::test_emulator().empty() ? "threadsafe" : "fast");
    const detail::BackendEntry table[] = {{"Refusing", make_refusing_backend, detail::BackendOffer::EverySearch, nullptr}};
    EXPECT_EXIT(
        {
            open_and_refuse_a_switch(table);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "^screen_test: the display went away \\(no display back end opens after a switch of mode: Refusing: refused "
        "on request\\)\n$");
}
#endif

// A back end whose reopen for a switch of mode takes longer than the update
// thread's cycle, as a window manager slow to map or withdraw a window does.
// It counts its live instances, so a test sees one left behind.
struct SlowSwitchControl {
    std::atomic<bool> refuse{false};
    std::atomic<bool> switch_asked{false};
    std::atomic<bool> switching{false};
    std::atomic<int> live{0};
} g_slow;

class SlowSwitchBackend final : public test_support::StubBackend {
public:
    SlowSwitchBackend() { ++g_slow.live; }
    ~SlowSwitchBackend() override { --g_slow.live; }
    bool open(const detail::DisplayRequest& request, std::string& why) override {
        if (opened_) {
            g_slow.switching = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        opened_ = true;
        if (!g_slow.refuse) return StubBackend::open(request, why);
        why = "refused on request";
        return false;
    }
    void poll() override {
        if (g_slow.switch_asked.exchange(false)) ask_switch();
    }

private:
    bool opened_ = false;
};

std::unique_ptr<detail::Backend> make_slow_switch_backend() { return std::make_unique<SlowSwitchBackend>(); }

// Escape during a switch of mode: the close waits until the switch is over
// and the thread has ended, rather than leave it inside the window system
// while the process ends (and, under ThreadSanitizer, race what it still
// uses). Both a switch that succeeds and one that fails both ways and falls
// back to the next back end.
TEST(Screen, ClosingDuringASwitchWaitsForTheSwitchToEnd) {
    if (detail::update_cycles_inline()) GTEST_SKIP() << "no update thread to switch on";
    const detail::BackendEntry table[] = {
        {"Slow", make_slow_switch_backend, detail::BackendOffer::EverySearch, nullptr},
        {"Headless", detail::make_headless_backend, detail::BackendOffer::EverySearch, nullptr},
    };
    const struct {
        const char* name;
        bool refuse;
    } cases[] = {{"the switch succeeds", false}, {"the switch fails both ways and falls back", true}};
    detail::backend_table_replace(table);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_slow.refuse = false;
        g_slow.switching = false;
        ASSERT_EQ(screen_open(640, 480, 32, 2, 0, 0), Status::Ok) << screen_open_failure();
        ASSERT_EQ(std::string(screen_driver_name().name.view()), "Slow");
        g_slow.refuse = c.refuse;
        g_slow.switch_asked = true;
        while (!g_slow.switching) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        screen_close();
        EXPECT_EQ(g_slow.live.load(), 0) << "the update thread was left inside the switch";
        EXPECT_FALSE(headless_window().open);
    }
    detail::backend_table_replace({});
}

// A back end whose reopen for a switch of mode waits until the test lets it
// go, as a window system that does not answer. It counts its opens and its
// live instances.
struct GateControl {
    std::mutex mutex;
    std::condition_variable changed;
    bool gate_open = false;  // a reopen may return
    bool in_reopen = false;
    bool waiting_for_close = false;
    std::atomic<bool> switch_asked{false};
    std::atomic<bool> switch_once_closing{false};  // poll waits for the close, then asks for a switch
    std::atomic<int> opens{0};
    std::atomic<int> live{0};

    void set(bool GateControl::*flag, bool value) {
        {
            std::lock_guard guard(mutex);
            this->*flag = value;
        }
        changed.notify_all();
    }
    bool wait_for(bool GateControl::*flag, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock hold(mutex);
        return changed.wait_for(hold, limit, [&] { return this->*flag; });
    }
} g_gate;

class GateBackend final : public test_support::StubBackend {
public:
    GateBackend() { ++g_gate.live; }
    ~GateBackend() override { --g_gate.live; }
    bool open(const detail::DisplayRequest& request, std::string& why) override {
        ++g_gate.opens;
        if (opened_) {
            g_gate.set(&GateControl::in_reopen, true);
            g_gate.wait_for(&GateControl::gate_open, std::chrono::seconds(3600));
            g_gate.set(&GateControl::in_reopen, false);
        }
        opened_ = true;
        return StubBackend::open(request, why);
    }
    void poll() override {
        if (g_gate.switch_once_closing.exchange(false)) {
            g_gate.set(&GateControl::waiting_for_close, true);
            while (modal_cycle()()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ask_switch();
            return;
        }
        if (g_gate.switch_asked.exchange(false)) ask_switch();
    }

private:
    bool opened_ = false;
};

std::unique_ptr<detail::Backend> make_gate_backend() { return std::make_unique<GateBackend>(); }

// True where a test can read what the program writes to standard error (the
// browser build's goes to the console, which a redirected descriptor misses).
bool stderr_readable() {
    ::testing::internal::CaptureStderr();
    std::fputs("probe\n", stderr);
    return ::testing::internal::GetCapturedStderr() == "probe\n";
}

// A switch of mode whose window system does not answer holds neither the
// program nor the close: drawing, page switches and key reads go on, the
// close gives up after its bound and says so, a new screen is refused at
// once while the old thread lives, and opens once it has ended.
TEST(Screen, AWindowSystemThatDoesNotAnswerHoldsNeitherTheProgramNorTheClose) {
    if (detail::update_cycles_inline()) GTEST_SKIP() << "no update thread to switch on";
    const detail::BackendEntry table[] = {
        {"Gate", make_gate_backend, detail::BackendOffer::EverySearch, nullptr},
        {"Headless", detail::make_headless_backend, detail::BackendOffer::EverySearch, nullptr},
    };
    detail::backend_table_replace(table);
    detail::close_waits_replace({std::chrono::milliseconds(100), std::chrono::milliseconds(400)});
    g_gate.set(&GateControl::gate_open, false);
    ASSERT_EQ(screen_open(640, 480, 32, 2, 0, 0), Status::Ok) << screen_open_failure();
    g_gate.switch_asked = true;
    ASSERT_TRUE(g_gate.wait_for(&GateControl::in_reopen)) << "the switch did not start";

    // Should any call below wait for the window system, the gate opens after
    // a while so the test ends, and fails.
    std::atomic<bool> done{false}, waited{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) {
            waited = true;
            g_gate.set(&GateControl::gate_open, true);
        }
    });
    screen_set_pages(1, 1);
    EXPECT_EQ(key_down(key_escape), 0);
    EXPECT_EQ(std::string(screen_driver_name().name.view()), "Gate");
    fill_box(nullptr, 0, 0, 9, 9, 0xFF00FF00u, style_solid, 0);
    const bool readable = stderr_readable();
    ::testing::internal::CaptureStderr();
    screen_close();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(screen_open(640, 480, 32, 2, 0, 0), Status::IllegalCall) << "a new screen beside the stuck thread";
    EXPECT_EQ(screen_open_failure(), "the last screen's window system has not given its display back yet");
    done = true;
    watchdog.join();
    EXPECT_FALSE(waited) << "a call waited for the window system";
    if (readable) {
        EXPECT_NE(said.find("screen_test: waiting for the window system to give the display back\n"), std::string::npos)
            << said;
        EXPECT_NE(said.find("; it is left to the end of the program\n"), std::string::npos) << said;
    }

    g_gate.set(&GateControl::gate_open, true);
    Status opened = Status::IllegalCall;
    for (int i = 0; i < 500 && opened != Status::Ok; ++i) {
        opened = screen_open(640, 480, 32, 2, 0, 0);
        if (opened != Status::Ok) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(opened, Status::Ok) << "once the old thread has ended: " << screen_open_failure();
    EXPECT_EQ(g_gate.live.load(), 1) << "what the old thread left is freed";
    screen_close();
    EXPECT_EQ(g_gate.live.load(), 0);
    detail::close_waits_replace({});
    detail::backend_table_replace({});
}

// A switch asked for while the screen is closing is not started.
TEST(Screen, NoSwitchStartsOnceTheScreenIsClosing) {
    if (detail::update_cycles_inline()) GTEST_SKIP() << "no update thread to switch on";
    const detail::BackendEntry table[] = {{"Gate", make_gate_backend, detail::BackendOffer::EverySearch, nullptr}};
    detail::backend_table_replace(table);
    g_gate.set(&GateControl::gate_open, true);
    g_gate.set(&GateControl::waiting_for_close, false);
    g_gate.opens = 0;
    ASSERT_EQ(screen_open(640, 480, 32, 2, 0, 0), Status::Ok) << screen_open_failure();
    g_gate.switch_once_closing = true;
    ASSERT_TRUE(g_gate.wait_for(&GateControl::waiting_for_close));
    screen_close();
    EXPECT_EQ(g_gate.opens.load(), 1) << "a switch started after the close was asked for";
    EXPECT_EQ(g_gate.live.load(), 0);
    detail::backend_table_replace({});
}

TEST(Screen, TableOrderPutsTheWindowSystemsFirstAndHeadlessLast) {
    const auto table = detail::backend_table();
    ASSERT_FALSE(table.empty());
    EXPECT_STREQ(table.back().name, "Headless");
    EXPECT_EQ(table.back().offer, detail::BackendOffer::ByNameOnly);
    for (std::size_t i = 0; i + 1 < table.size(); ++i) {
        EXPECT_NE(table[i].offer, detail::BackendOffer::ByNameOnly) << table[i].name;
        // screen_request_backend and screen_driver_name know a back end by its name alone.
        for (std::size_t j = i + 1; j < table.size(); ++j) EXPECT_STRNE(table[i].name, table[j].name);
    }
}

// Which rows a search tries: every search, only with screen_opengl, or only
// by name; a name asked for stays asked for until the empty name.
TEST(Screen, TheSearchTriesEachRowAsItsOfferSays) {
    const detail::BackendEntry table[] = {
        {"GL", detail::make_headless_backend, detail::BackendOffer::OpenGlAsked, nullptr},
        {"Plain", detail::make_headless_backend, detail::BackendOffer::EverySearch, nullptr},
        {"Named", detail::make_headless_backend, detail::BackendOffer::ByNameOnly, nullptr},
    };
    const detail::BackendEntry only_named[] = {table[2]};
    const struct {
        const char* name;
        std::span<const detail::BackendEntry> table;
        const char* requested;
        std::uint32_t flags;
        const char* opens;  // nullptr: refused
    } cases[] = {
        {"no OpenGL asked", table, "", 0, "Plain"},
        {"OpenGL asked", table, "", screen_opengl, "GL"},
        {"by name only, not named", only_named, "", screen_opengl, nullptr},
        {"by name only, named", table, "Named", 0, "Named"},
        {"the OpenGL row named without the flag", table, "GL", 0, "GL"},
    };
    for (const auto& c : cases) {
        detail::backend_table_replace(c.table);
        screen_request_backend(c.requested);
        for (int open = 0; open < 2; ++open) {
            const Status got = screen_open(64, 8, 32, 1, c.flags, 0);
            if (c.opens == nullptr) {
                EXPECT_EQ(got, Status::IllegalCall) << c.name;
                continue;
            }
            ASSERT_EQ(got, Status::Ok) << c.name << ", open " << open << ": " << screen_open_failure();
            EXPECT_EQ(screen_driver_name().name.str(), c.opens) << c.name << ", open " << open;
            screen_close();
        }
    }
    screen_request_backend("");
    detail::backend_table_replace({});
}

// Page switches, key reads and drawing on the program's thread race the update
// thread and a thread that presses keys; ThreadSanitizer checks the locking.
TEST(Screen, StressAgainstTheUpdateThread) {
    if (detail::update_cycles_inline()) GTEST_SKIP() << "no update thread to race here";
    screen_request_backend("Headless");
    ASSERT_EQ(screen_open(640, 480, 32, 2, 0, 0), Status::Ok);
    std::atomic<bool> stop{false};
    std::thread presser([&] {
        int code = 0;
        while (!stop.load()) {
            headless_release_key(code % 128);
            headless_set_focus(code % 97 != 0);
            headless_release_key((code + 64) % 128);
            ++code;
            std::this_thread::yield();
        }
    });
    int page = 0;
    std::int64_t held = 0;
    for (int frame = 0; frame < 3000 || headless_present_count() < 20; ++frame) {
        screen_set_pages(page, 1 - page);
        auto surface = detail::screen_page_surface(page);
        {
            DisplayLock lock;
            std::memset(surface->row(frame % 480), frame & 0xFF, 2560);
            detail::mark_rows_changed(*surface, frame % 480, frame % 480);
        }
        held += key_down(frame % 128);
        if (frame % 500 == 0) set_mouse_cursor(frame % 640, 0, 0, -1);
        if (frame % 700 == 0) set_window_title("frame " + std::to_string(frame));
        page = 1 - page;
    }
    stop = true;
    presser.join();
    EXPECT_LE(held, 0);
    EXPECT_GT(headless_present_count(), 0u);
    screen_close();
    screen_request_backend("");
}

}  // namespace
