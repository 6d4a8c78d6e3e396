// The Windows program as a user gets it: unpacked from its zip and run under
// Wine on a private X server with a window manager, once on "DirectX" and
// once on "GDI" (Direct3D taken away from it). The test watches the screen
// and types as a person would. Screenshots of each step are left in the
// test's working directory as windows-<back end>-<step>.ppm.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "intro/credits.hpp"
#include "support/ppm.hpp"
#include "support/scene_support.hpp"
#include "support/x_client.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

using namespace std::chrono_literals;
using scene_test::Frame;
using test_support::Rect;
using test_support::wait_until;
using test_support::XClient;
using test_support::XWindow;

namespace {

namespace fs = std::filesystem;

constexpr int screen_w = 1280, screen_h = 1024;  // holds the page twice over each way
constexpr unsigned key_escape = 9, key_alt = 64, key_enter = 36;
constexpr std::uint32_t light_blue = 0x7F7FD7;
constexpr std::uint32_t dark_blue = 0x32327F;
constexpr std::uint32_t status_green = 0x00FF00;
// The boot canvas (x, y) is page (x + 99, y + 64).
constexpr int cx(int x) { return x + 99; }
constexpr int cy(int y) { return y + 64; }

// Where the page lies on the screen and by which whole factor it is scaled.
struct PagePlace {
    int x = 0, y = 0, factor = 1;
};

// Full screen: the page at twice its size, centred between black bars.
constexpr PagePlace full_page{0, (screen_h - 960) / 2, 2};

// The 640 x 480 page as the screen shows it, one screen pixel per page pixel.
Frame page_from(const std::vector<std::uint32_t>& screen, const PagePlace& p) {
    Frame f;
    f.pixels.resize(640 * 480);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const int sx = p.x + x * p.factor, sy = p.y + y * p.factor;
            const bool inside = sx >= 0 && sy >= 0 && sx < screen_w && sy < screen_h;
            f.pixels[static_cast<std::size_t>(y) * 640 + x] =
                inside ? screen[static_cast<std::size_t>(sy) * screen_w + sx] : 0u;
        }
    }
    return f;
}

// Most waits here take a screenshot of the whole 1280 x 1024 screen, which
// Wine's drawing competes with.
constexpr auto poll = 100ms;

// Alt+Enter as one chord: both keys down, then both up in the reverse order.
void alt_enter(const XClient& x) {
    x.key(key_alt, true);
    x.key(key_enter, true);
    x.key(key_enter, false);
    x.key(key_alt, false);
}

// The program under Wine, in its own process group so that a failed test
// takes all of Wine's processes for it down.
class WineProgram {
public:
    // Runs `arguments` (intro.exe, or Wine's desktop with intro.exe in it) in `dir`.
    bool start(const fs::path& dir, const std::string& display, const std::string& dll_overrides,
               const fs::path& log, std::vector<std::string> arguments = {"intro.exe"}) {
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::setpgid(0, 0);
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            std::FILE* out = std::freopen(log.c_str(), "w", stdout);
            if (out != nullptr) ::dup2(::fileno(out), 2);
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("WINEDLLOVERRIDES", dll_overrides.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(WINE_RUN), const_cast<char*>(WINE_PREFIX)};
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(WINE_RUN, argv.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        return true;
    }
    // The exit status once the program ended within `limit`, else -1.
    int wait(std::chrono::milliseconds limit) {
        int status = 0;
        const bool ended = wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit, poll);
        if (!ended) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool running() {
        return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
    }
    ~WineProgram() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

struct Case {
    const char* driver;         // the name the demo shows
    const char* dll_overrides;  // Wine's: no .NET or HTML engine, and for GDI no Direct3D 9
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.driver; }

class WindowsProgram : public ::testing::TestWithParam<Case> {
protected:
    class Story;

    void SetUp() override {
        ASSERT_TRUE(fs::exists(WINDOWS_ZIP)) << WINDOWS_ZIP << " is missing: make windows builds it";
        dir_ = fs::temp_directory_path() / ("windows-program-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::string unpack = "cd '" + dir_.string() + "' && cmake -E tar xf '" + WINDOWS_ZIP + "'";
        ASSERT_EQ(std::system(unpack.c_str()), 0) << unpack;
        dir_ /= WINDOWS_ZIP_FOLDER;
        ASSERT_TRUE(fs::exists(dir_ / "intro.exe"));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_.parent_path(), ignored);
    }

    std::vector<std::uint32_t> shot(const XClient& x, const std::string& step) const {
        auto screen = x.screenshot();
        test_support::write_ppm(std::string("windows-") + GetParam().driver + "-" + step + ".ppm", screen, screen_w,
                                screen_h);
        return screen;
    }

    fs::path dir_;
};

// One run of the program on Openbox, step by step as a user goes through
// it. Each step asserts what the next ones need, so the test runs each under
// ASSERT_NO_FATAL_FAILURE: a step that could not happen ends the run. The
// program is ended first, then the client, then the server.
class WindowsProgram::Story {
public:
    explicit Story(const WindowsProgram& test)
        : test_(test), driver_line_(std::string("Driver: ") + test.GetParam().driver) {}

    // A private X server with Openbox running on it, and a client to watch
    // the screen and type.
    void start_the_desktop() {
        server_.emplace(test_support::XvfbOptions{screen_w, screen_h, 24, true});
        ASSERT_TRUE(server_->ok()) << server_->error();
        ASSERT_TRUE(server_->start_window_manager(test_support::WindowManager::Openbox));
        x_.emplace(server_->display());
        ASSERT_TRUE(x_->ok());
        ASSERT_TRUE(wait_until([&] { return x_->has_property(x_->root(), "_NET_SUPPORTING_WM_CHECK"); }, 10s, poll));
    }

    void start_the_program() {
        const Case& c = test_.GetParam();
        ASSERT_TRUE(program_.start(test_.dir_, server_->display(), c.dll_overrides,
                                   fs::current_path() / (std::string("windows-") + c.driver + ".log")));
        // Wine's first start in a new prefix takes up to a minute.
        ASSERT_TRUE(wait_until([&] { return x_->find_window("intro") != 0; }, 180s, poll))
            << "no window titled \"intro\" (the executable's name) appeared";
    }

    // The monitor's window on the boot screen fills with changing grey noise
    // first.
    void see_the_noise() {
        bool noise = false;
        wait_until([&] {
            const Frame a = page_from(x_->screenshot(), full_page);
            std::this_thread::sleep_for(150ms);
            const Frame b = page_from(x_->screenshot(), full_page);
            int grey_changed = 0;
            for (int y = cy(150); y < cy(250); y += 7) {
                for (int cx_ = cx(150); cx_ < cx(350); cx_ += 7) {
                    const std::uint32_t p = a.at(cx_, y), q = b.at(cx_, y);
                    const bool grey = ((p >> 16) & 0xFF) == (p & 0xFF) && ((p >> 8) & 0xFF) == (p & 0xFF);
                    grey_changed += grey && p != q ? 1 : 0;
                }
            }
            return noise = grey_changed > 100;
        }, 5s, poll);
        test_.shot(*x_, "1-noise");
        EXPECT_TRUE(noise) << "no changing grey noise in the monitor's window";
    }

    void see_the_boot_screen() {
        Frame boot;
        ASSERT_TRUE(wait_until([&] {
            boot = page_from(x_->screenshot(), full_page);
            return (boot.at(cx(30), cy(30)) & 0xFFFFFF) == light_blue &&
                   scene_test::read_text(boot, cx(61), cy(84), 28, light_blue) == " 64K RAM SYSTEM  38911 BASIC";
        }, 20s, poll)) << "no boot screen: border " << std::hex << boot.at(cx(30), cy(30))
                       << ", second banner line \"" << scene_test::read_text(boot, cx(61), cy(84), 40, light_blue)
                       << "\"";
        test_.shot(*x_, "2-boot");
        // The monitor's glow lies over the right end of both banner lines.
        EXPECT_EQ(scene_test::read_text(boot, cx(61), cy(68), 20, light_blue), "    **** COMMODORE 6");
        EXPECT_EQ(scene_test::read_text(boot, cx(61), cy(100), 6, light_blue), "READY.");
        EXPECT_EQ(boot.at(cx(150), cy(200)) & 0xFFFFFF, dark_blue) << "the screen inside the border";
        const auto bars = x_->screenshot();
        EXPECT_EQ(bars[5 * screen_w + 5] & 0xFFFFFF, 0u) << "black bar above the page";
        EXPECT_EQ(bars[(screen_h - 5) * screen_w + 640] & 0xFFFFFF, 0u) << "black bar below the page";
    }

    void escape_to_the_demo() {
        x_->tap(key_escape);
        Frame demo;
        ASSERT_TRUE(wait_until([&] {
            demo = page_from(x_->screenshot(), full_page);
            return shows_the_demo(demo);
        }, 30s, poll)) << "Escape did not skip to the demo: \"" << scene_test::read_text(demo, 1, 1, 16, status_green)
                       << "\"";
    }

    // The frame counter covers the last whole second; the best of several
    // readings, since a second may fall on Wine starting up the demo or on
    // another program taking the processor.
    void count_the_frames() {
        std::vector<int> fps;
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(1100ms);
            const std::string line =
                scene_test::read_text(page_from(x_->screenshot(), full_page), 0, 10, 7, status_green);
            if (line.rfind("FPS: ", 0) == 0) fps.push_back(std::atoi(line.c_str() + 5));
        }
        test_.shot(*x_, "3-demo");
        ASSERT_FALSE(fps.empty()) << "no FPS line";
        const int best = *std::max_element(fps.begin(), fps.end());
        std::string readings;
        for (const int f : fps) readings += " " + std::to_string(f);
        EXPECT_GE(best, 25) << "frames a second, read each second:" << readings;
        EXPECT_LE(best, 34) << readings;
    }

    // Another window takes the focus, then the intro's is activated again,
    // as after Alt+Tab: the demo is shown again (a display taken exclusively
    // is given up meanwhile, and its device reset on the way back).
    void focus_away_and_back() {
        window_ = x_->find_window(std::string(intro::credit_line));
        ASSERT_NE(window_, 0u);
        const XWindow other = x_->create_window();
        ASSERT_NE(other, 0u);
        ASSERT_TRUE(wait_until([&] { return x_->viewable(other); }, 5s, poll));
        x_->focus(other);
        std::this_thread::sleep_for(2s);
        test_.shot(*x_, "3b-away");
        const std::string activate =
            "DISPLAY=" + server_->display() + " xdotool windowactivate " + std::to_string(window_);
        ASSERT_EQ(std::system(activate.c_str()), 0) << activate;
        Frame demo;
        EXPECT_TRUE(wait_until([&] {
            demo = page_from(x_->screenshot(), full_page);
            return shows_the_demo(demo);
        }, 15s, poll)) << "the demo is not shown again after the focus came back";
        const std::string before = scene_test::read_text(demo, 0, 10, 7, status_green);
        std::this_thread::sleep_for(1500ms);
        EXPECT_NE(scene_test::read_text(page_from(x_->screenshot(), full_page), 0, 10, 7, status_green) + "|" +
                      std::to_string(page_from(x_->screenshot(), full_page).at(320, 470)),
                  before + "|" + std::to_string(demo.at(320, 470)))
            << "the demo does not move after the focus came back";
        test_.shot(*x_, "3c-back");
        x_->destroy_window(other);
    }

    // Alt+Enter: a 640 x 480 window centred on the desktop.
    void alt_enter_to_a_window() {
        alt_enter(*x_);
        ASSERT_TRUE(wait_until([&] {
            window_ = x_->find_window(std::string(intro::credit_line));
            rect_ = x_->window_rect(window_);
            return window_ != 0 && rect_.width == 640 && rect_.height == 480;
        }, 15s, poll)) << "no 640 x 480 window after Alt+Enter: " << rect_;
        EXPECT_NEAR(rect_.x, (screen_w - 640) / 2, 4) << rect_;
        EXPECT_NEAR(rect_.y, (screen_h - 480) / 2, 30) << rect_ << " (the title bar sits above)";
        Frame windowed;
        EXPECT_TRUE(wait_until([&] {
            windowed = page_from(x_->screenshot(), PagePlace{rect_.x, rect_.y, 1});
            return shows_the_demo(windowed);
        }, 10s, poll)) << "the window does not show the demo";
        test_.shot(*x_, "4-window");
    }

    void close_is_ignored() {
        x_->send_delete_window(window_);
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(program_.running()) << "the close request ended the program";
        EXPECT_EQ(x_->window_rect(x_->find_window(std::string(intro::credit_line))), rect_)
            << "the close request moved the window";
    }

    void alt_enter_back_to_full_screen() {
        alt_enter(*x_);
        EXPECT_TRUE(wait_until([&] {
            rect_ = x_->window_rect(x_->find_window(std::string(intro::credit_line)));
            return rect_ == Rect{0, 0, screen_w, screen_h};
        }, 15s, poll)) << "Alt+Enter did not go back to full screen: " << rect_;
        Frame demo;
        EXPECT_TRUE(wait_until([&] {
            demo = page_from(x_->screenshot(), full_page);
            return shows_the_demo(demo);
        }, 10s, poll)) << "full screen again does not show the demo";
        test_.shot(*x_, "5-full-again");
    }

    void escape_ends_the_program() {
        x_->tap(key_escape);
        EXPECT_EQ(program_.wait(20s), 0) << "Escape in the demo ends the program with status 0";
    }

private:
    // The demo's status line names the driver it draws with.
    bool shows_the_demo(const Frame& page) const {
        return scene_test::read_text(page, 1, 1, static_cast<int>(driver_line_.size()), status_green) == driver_line_;
    }

    const WindowsProgram& test_;
    const std::string driver_line_;
    std::optional<test_support::Xvfb> server_;
    std::optional<XClient> x_;
    WineProgram program_;
    XWindow window_ = 0;  // the intro's window once the demo names it
    Rect rect_;           // where that window lies
};

TEST_P(WindowsProgram, PlaysSwitchesIgnoresCloseAndEndsOnEscape) {
    Story run(*this);
    ASSERT_NO_FATAL_FAILURE(run.start_the_desktop());
    ASSERT_NO_FATAL_FAILURE(run.start_the_program());
    ASSERT_NO_FATAL_FAILURE(run.see_the_noise());
    ASSERT_NO_FATAL_FAILURE(run.see_the_boot_screen());
    ASSERT_NO_FATAL_FAILURE(run.escape_to_the_demo());
    ASSERT_NO_FATAL_FAILURE(run.count_the_frames());
    ASSERT_NO_FATAL_FAILURE(run.focus_away_and_back());
    ASSERT_NO_FATAL_FAILURE(run.alt_enter_to_a_window());
    ASSERT_NO_FATAL_FAILURE(run.close_is_ignored());
    ASSERT_NO_FATAL_FAILURE(run.alt_enter_back_to_full_screen());
    run.escape_ends_the_program();
}

// On a desktop of Wine's own, Wine draws the window's frame itself, so a drag
// of the title bar runs Windows' own move loop in the program's update
// thread, as on Windows. The demo must go on while the button is held.
TEST_P(WindowsProgram, TheDemoGoesOnWhileTheWindowIsDragged) {
    const Case& c = GetParam();
    test_support::Xvfb server({screen_w, screen_h, 24, true});
    ASSERT_TRUE(server.ok()) << server.error();
    XClient x(server.display());
    ASSERT_TRUE(x.ok());
    WineProgram program;
    ASSERT_TRUE(program.start(dir_, server.display(), c.dll_overrides,
                              fs::current_path() / (std::string("windows-") + c.driver + "-drag.log"),
                              {"explorer", "/desktop=intro," + std::to_string(screen_w) + "x" +
                                               std::to_string(screen_h), "intro.exe"}));
    ASSERT_TRUE(wait_until([&] { return x.find_window("intro") != 0; }, 180s, poll)) << "the program did not start";

    // The boot screen, Escape to the demo, Alt+Enter to a window.
    const PagePlace full{0, (screen_h - 960) / 2, 2};
    ASSERT_TRUE(wait_until([&] {
        return (page_from(x.screenshot(), full).at(cx(30), cy(30)) & 0xFFFFFF) == light_blue;
    }, 30s, poll)) << "no boot screen";
    x.tap(key_escape);
    XWindow window = 0;
    ASSERT_TRUE(wait_until([&] { return (window = x.find_window(std::string(intro::credit_line))) != 0; }, 30s, poll));
    std::this_thread::sleep_for(1s);
    alt_enter(x);
    // Wine's window holds its frame: a border on each side and the title bar above.
    Rect frame;
    ASSERT_TRUE(wait_until([&] {
        frame = x.window_rect(x.find_window(std::string(intro::credit_line)));
        return frame.width > 640 && frame.width < 700 && frame.height > 480 && frame.height < 560;
    }, 15s, poll)) << "no window after Alt+Enter: " << frame;
    const int border = (frame.width - 640) / 2, title_bar = frame.height - 480 - 2 * border;
    const auto client = [&](const Rect& f) { return PagePlace{f.x + border, f.y + border + title_bar, 1}; };
    const std::string driver_line = std::string("Driver: ") + c.driver;
    ASSERT_TRUE(wait_until([&] {
        return scene_test::read_text(page_from(x.screenshot(), client(frame)), 1, 1,
                                     static_cast<int>(driver_line.size()), status_green) == driver_line;
    }, 10s, poll)) << "the window does not show the demo";

    // Pressed on the title bar, moved a little at a time, then held still.
    const int grab_x = frame.x + frame.width / 2, grab_y = frame.y + border + title_bar / 2;
    x.move_pointer(grab_x, grab_y);
    std::this_thread::sleep_for(300ms);
    x.button(1, true);
    for (int step = 1; step <= 6; ++step) {
        std::this_thread::sleep_for(100ms);
        x.move_pointer(grab_x + 20 * step, grab_y + 10 * step);
    }
    std::this_thread::sleep_for(500ms);
    const Rect moved = x.window_rect(x.find_window(std::string(intro::credit_line)));
    const Frame held_a = page_from(x.screenshot(), client(moved));
    std::this_thread::sleep_for(1s);
    const Frame held_b = page_from(x.screenshot(), client(moved));
    shot(x, "drag");
    x.button(1, false);
    int changed = 0;
    for (std::size_t i = 0; i < held_a.pixels.size(); ++i) changed += held_a.pixels[i] != held_b.pixels[i] ? 1 : 0;
    EXPECT_EQ(moved.x - frame.x, 120) << "the window did not follow the pointer: " << frame << " -> " << moved;
    EXPECT_EQ(moved.y - frame.y, 60) << frame << " -> " << moved;
    EXPECT_GT(changed, 10000) << "the demo stood still while the window was held";
    EXPECT_EQ(scene_test::read_text(held_b, 1, 1, static_cast<int>(driver_line.size()), status_green), driver_line)
        << "the moved window does not show the demo";

    x.tap(key_escape);
    EXPECT_EQ(program.wait(20s), 0) << "Escape after the drag ends the program with status 0";
}

INSTANTIATE_TEST_SUITE_P(BackEnds, WindowsProgram,
                         ::testing::Values(Case{"DirectX", "mscoree,mshtml="}, Case{"GDI", "mscoree,mshtml,d3d9="}),
                         [](const auto& info) { return std::string(info.param.driver); });

}  // namespace
