// The back ends and the intro as a person meets them on a desktop: under
// openbox (which keeps a window's own size and position and frames it, as
// GNOME's and KDE's window managers do) and without a window manager. Where
// the window lands, Alt+Enter pressed as people press it, maximise, the close
// button, and the intro driven by real key presses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gfx/backends/shared/x11_wm.hpp"
#include "tests/support/display_backend.hpp"

namespace {

using namespace display_support;

const auto* const software_renderer = ::testing::AddGlobalTestEnvironment(new SoftwareRendererWhenSanitized);

constexpr unsigned alt_key = 64, enter_key = 36, escape_key = 9;

// How a person presses a key combination: briefly, or held past the
// server's repeat delay (the window, and the one that replaces it, then get
// repeated presses).
enum class Press { Tap, Short, Held };

void press(const XClient& x, std::vector<unsigned> keys, Press how) {
    for (const unsigned k : keys) x.key(k, true);
    if (how == Press::Short) std::this_thread::sleep_for(120ms);
    if (how == Press::Held) std::this_thread::sleep_for(1200ms);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) x.key(*k, false);
}

class WindowManagerTest : public DisplayBackend {
protected:
    bool full_screen_state(XWindow w) const {
        return client_->property_has_atom(w, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN");
    }
    // Windowed: the client area (not the frame) is centred, whoever placed it.
    bool windowed(WindowManager wm) {
        const XWindow w = refind_window();
        return w != 0 && client_->window_rect(w) == centred_window() &&
               (wm == WindowManager::None || !full_screen_state(w));
    }
    bool full_screen(WindowManager wm) {
        const XWindow w = refind_window();
        const Rect whole{0, 0, client_->screen_w(), client_->screen_h()};
        return w != 0 && client_->window_rect(w) == whole && (wm == WindowManager::None || full_screen_state(w));
    }
    Placement full_screen_placement() const {
        const Scaling scaling = std::string(GetParam()) == "X11" ? Scaling::Whole : Scaling::WholeFromTwice;
        return place_page(page_w, page_h, client_->screen_w(), client_->screen_h(), scaling);
    }
    Rect whole() const { return {0, 0, client_->screen_w(), client_->screen_h()}; }
    // What wmctrl asks of the window manager for a window, as a person's
    // desktop tools do.
    bool wmctrl(XWindow w, const std::string& action) const {
        if (!test_support::program_installed("wmctrl")) return false;
        const std::string command = "DISPLAY=" + server_->display() + " wmctrl -i -r " + std::to_string(w) +
                                    " -b " + action;
        return std::system(command.c_str()) == 0;
    }
};

// Each press of Alt+Enter switches once, tapped, pressed briefly or held;
// held, it never switches twice; a key let go of while the old window was
// being replaced does not block the next press. With bit value 4 nothing
// switches. Every window is centred.
TEST_P(WindowManagerTest, AltEnterSwitchesOnEveryPress) {
    struct Case {
        const char* name;
        WindowManager window_manager;
        std::uint32_t flags;
        bool switches;
    };
    const Case cases[] = {
        {"without a window manager", WindowManager::None, 0, true},
        {"under openbox", WindowManager::Openbox, 0, true},
        {"mode fixed", WindowManager::Openbox, gfx::screen_fixed_mode, false},
    };
    const Press presses[] = {Press::Held, Press::Tap, Press::Short, Press::Tap, Press::Held, Press::Short};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({{1280, 1024, 24, true}, c.window_manager}, c.flags, std::string("alt enter ") + c.name);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(wait_until([&] { return windowed(c.window_manager); }))
            << "first window at " << client_->window_rect(window_);
        write_page(1, [](int x, int y) { return noise(7, x, y); });
        gfx::screen_set_pages(0, 1);
        expect_shown(read_page(1), {0, 0, page_w, page_h, 1}, centred_window(), 1, "windowed");

        bool full = false;
        for (std::size_t i = 0; i < std::size(presses); ++i) {
            SCOPED_TRACE("press " + std::to_string(i + 1));
            wait_for_keyboard();
            press(*client_, {alt_key, enter_key}, presses[i]);
            if (c.switches) full = !full;
            const auto in_mode = [&] { return full ? full_screen(c.window_manager) : windowed(c.window_manager); };
            ASSERT_TRUE(wait_until(in_mode)) << (full ? "not full screen" : "not windowed") << ": window at "
                                             << client_->window_rect(window_);
            std::this_thread::sleep_for(300ms);
            ASSERT_TRUE(in_mode()) << "switched again";
        }
        expect_shown(read_page(1), {0, 0, page_w, page_h, 1}, centred_window(), 1, "windowed at the end");
        TearDown();
    }
}

// Maximising the window, or the window manager's full-screen request,
// switches to full screen as Alt+Enter does, once the window manager has
// placed the new window (a person maximises a window that has been there a
// moment): a full-screen window covers the screen with the page scaled, and
// the next Alt+Enter (which would switch a window that the window manager had
// merely enlarged to full screen) brings back a centred window of the page's
// size. With bit value 4 the window offers no maximise.
TEST_P(WindowManagerTest, MaximiseSwitchesToFullScreen) {
    if (!test_support::program_installed("wmctrl")) GTEST_SKIP() << "wmctrl is not installed";
    struct Case {
        const char* name;
        const char* request;
    };
    const Case cases[] = {
        {"maximise", "add,maximized_vert,maximized_horz"},
        {"full-screen request", "add,fullscreen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({{1280, 1024, 24, true}, WindowManager::Openbox}, 0, std::string("maximise ") + c.name);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(wait_until([&] { return windowed(WindowManager::Openbox); }));
        EXPECT_TRUE(client_->property_has_atom(window_, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MAXIMIZE_HORZ"))
            << "the window manager offers no maximise";
        write_page(1, [](int x, int y) { return noise(9, x, y); });
        gfx::screen_set_pages(0, 1);
        wait_for_keyboard();
        std::this_thread::sleep_for(gfx::detail::WindowManagerSwitch::placing);
        ASSERT_TRUE(wmctrl(window_, c.request));
        ASSERT_TRUE(wait_until([&] { return full_screen(WindowManager::Openbox); }))
            << "not full screen: window at " << client_->window_rect(window_);
        EXPECT_FALSE(client_->property_has_atom(window_, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT"))
            << "a maximised window, not a full-screen one";
        expect_shown(read_page(1), full_screen_placement(), whole(), 1, "full screen");

        wait_for_keyboard();
        press(*client_, {alt_key, enter_key}, Press::Tap);
        ASSERT_TRUE(wait_until([&] { return windowed(WindowManager::Openbox); }))
            << "window at " << client_->window_rect(window_);
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(windowed(WindowManager::Openbox)) << "window at " << client_->window_rect(window_);
        EXPECT_FALSE(client_->property_has_atom(window_, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT"));
        TearDown();
    }

    SCOPED_TRACE("mode fixed");
    open({{1280, 1024, 24, true}, WindowManager::Openbox}, gfx::screen_fixed_mode, "maximise fixed");
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(wait_until([&] { return windowed(WindowManager::Openbox); }));
    EXPECT_FALSE(client_->property_has_atom(window_, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(client_->property_has_atom(window_, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE"));
    std::this_thread::sleep_for(gfx::detail::WindowManagerSwitch::placing);
    ASSERT_TRUE(wmctrl(window_, "add,maximized_vert,maximized_horz"));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(windowed(WindowManager::Openbox)) << "window at " << client_->window_rect(window_);
}

// A tiling window manager (sway through Xwayland, i3) gives a new window its
// state in more than one write: first what it had before the window showed,
// then maximised, as it tiles the window. Read between the two, the second
// looks like a person's maximise; it must not switch a window that has just
// left full screen straight back.
TEST_P(WindowManagerTest, ATilingWindowManagersMaximiseAsksNothing) {
    open({{1280, 1024, 24, true}, WindowManager::None}, 0, "tiled");
    if (IsSkipped() || HasFatalFailure()) return;
    client_->set_atom_list(window_, "_NET_WM_STATE", {});
    std::this_thread::sleep_for(200ms);
    client_->set_atom_list(window_, "_NET_WM_STATE", {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(windowed(WindowManager::None)) << "window at " << client_->window_rect(window_);
}

// The close button's request leaves the window open and working.
TEST_P(WindowManagerTest, CloseRequestIsIgnored) {
    for (const WindowManager wm : {WindowManager::None, WindowManager::Openbox}) {
        SCOPED_TRACE(test_support::window_manager_program(wm));
        open({{}, wm}, 0, "close test");
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(wait_until([&] { return windowed(wm); }));
        client_->send_delete_window(window_);
        std::this_thread::sleep_for(300ms);  // many update cycles
        ASSERT_EQ(client_->find_window("close test"), window_);
        write_page(1, [](int x, int y) { return noise(8, x, y); });
        gfx::screen_set_pages(0, 1);
        expect_shown(read_page(1), {0, 0, page_w, page_h, 1}, client_->window_rect(window_), 1,
                     "after close request");
        EXPECT_EQ(std::string(gfx::screen_driver_name().name.view()), GetParam());
        TearDown();
    }
}

INSTANTIATE_TEST_SUITE_P(RealBackends, WindowManagerTest, ::testing::Values("SDL", "X11", "OpenGL"),
                         [](const auto& info) { return std::string(info.param); });

// ---------------------------------------------------------------------------
// The intro itself, started as a person starts it, under openbox.

// The intro running in its pictures' folder on a private X server, its
// standard error kept; killed when the test ends without having seen it exit.
class IntroProcess {
public:
    IntroProcess(const std::string& display, bool force_x11) {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ != 0) {
            ::close(err[1]);
            err_ = err[0];
            return;
        }
        ::dup2(err[1], 2);
        const char* source = std::getenv("INTRO_SOURCE_DIR");
        if (source == nullptr || ::chdir((std::string(source) + "/data").c_str()) != 0) ::_exit(126);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        // SDL without a display of its own: the next back end, X11, opens.
        if (force_x11) ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::execl(INTRO_BINARY, INTRO_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ~IntroProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) ::close(err_);
    }
    bool started() const { return pid_ > 0; }
    // The exit status once the intro has ended, within `timeout`; 128 + the
    // signal's number when a signal ended it.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
    // What it wrote to standard error, once it has ended.
    std::string error_output() {
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        while (err_ >= 0 && (n = ::read(err_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    pid_t pid_ = -1;
    int err_ = -1;
};

class IntroOnTheDesktop : public ::testing::TestWithParam<const char*> {};

long count_colour(const std::vector<std::uint32_t>& shot, std::uint32_t rgb) {
    long n = 0;
    for (const std::uint32_t p : shot) n += p == rgb ? 1 : 0;
    return n;
}

// A person's Escape (about 120 ms) in the boot phase skips to the demo, and
// the demo runs on; the next one ends the intro with status 0.
TEST_P(IntroOnTheDesktop, EscapeSkipsTheBootSceneAndTheNextEndsTheIntro) {
    if (!test_support::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    test_support::Xvfb server({1280, 1024, 24, true});
    ASSERT_TRUE(server.ok()) << server.error();
    XClient client(server.display());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(server.start_window_manager(WindowManager::Openbox)) << "openbox is not installed";
    ASSERT_TRUE(wait_for_window_manager(client));

    IntroProcess intro(server.display(), std::string(GetParam()) == "X11");
    ASSERT_TRUE(intro.started());
    constexpr std::uint32_t boot_border = 0x7F7FD7, status_green = 0x00FF00;
    // The boot phase: the home computer's light-blue border fills much of the screen.
    ASSERT_TRUE(wait_until([&] { return count_colour(client.screenshot(), boot_border) > 100000; }, 20000ms))
        << "the boot screen never showed";
    std::this_thread::sleep_for(1500ms);
    press(client, {escape_key}, Press::Short);

    // The demo: no boot border, and the green status lines and stars.
    std::vector<std::uint32_t> shot;
    ASSERT_TRUE(wait_until(
        [&] {
            shot = client.screenshot();
            return count_colour(shot, boot_border) == 0 && count_colour(shot, status_green) > 200;
        },
        10000ms))
        << "the demo never showed";
    EXPECT_FALSE(intro.wait_exit(2000ms).has_value()) << "the press that skipped the boot scene ended the intro";
    shot = client.screenshot();
    EXPECT_GT(count_colour(shot, status_green), 200) << "the demo is no longer shown";

    press(client, {escape_key}, Press::Short);
    const std::optional<int> status = intro.wait_exit(10000ms);
    ASSERT_TRUE(status.has_value()) << "the intro did not end on the second Escape";
    EXPECT_EQ(*status, 0);
}

// The X server going away under the intro (as at logout, or when the server
// crashes) ends it with status 1 and one line saying so, every time: in the
// boot scene and in the demo, with and without a window manager. Never a
// crash: the window system's failure is met on the update thread while the
// program's thread draws on. INTRO_DISPLAY_DEATHS sets the rounds of each
// case (2).
TEST_P(IntroOnTheDesktop, TheDisplayGoingAwayEndsTheIntroWithOneLine) {
    if (!test_support::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    const char* rounds_text = std::getenv("INTRO_DISPLAY_DEATHS");
    const int rounds = rounds_text != nullptr ? std::max(1, std::atoi(rounds_text)) : 2;
    struct Case {
        const char* name;
        WindowManager window_manager;
        bool in_demo;
    };
    const Case cases[] = {
        {"boot scene, no window manager", WindowManager::None, false},
        {"boot scene, openbox", WindowManager::Openbox, false},
        {"demo, no window manager", WindowManager::None, true},
        {"demo, openbox", WindowManager::Openbox, true},
    };
    constexpr std::uint32_t boot_border = 0x7F7FD7, status_green = 0x00FF00;
    for (const Case& c : cases) {
        for (int round = 1; round <= rounds; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            test_support::Xvfb server({1280, 1024, 24, true});
            ASSERT_TRUE(server.ok()) << server.error();
            std::optional<IntroProcess> intro;
            {
                // The test's own connection goes before the server does.
                XClient client(server.display());
                ASSERT_TRUE(client.ok());
                if (c.window_manager != WindowManager::None) {
                    ASSERT_TRUE(server.start_window_manager(c.window_manager));
                    ASSERT_TRUE(wait_for_window_manager(client));
                }
                intro.emplace(server.display(), std::string(GetParam()) == "X11");
                ASSERT_TRUE(intro->started());
                ASSERT_TRUE(wait_until([&] { return client.find_window("intro") != 0; }, 10000ms))
                    << "the intro's window never showed";
                std::this_thread::sleep_for(1000ms);
                if (c.in_demo) {
                    // Escape skips to the demo from the boot screen, after the noise.
                    ASSERT_TRUE(wait_until([&] { return count_colour(client.screenshot(), boot_border) > 100000; },
                                           20000ms))
                        << "the boot screen never showed";
                    std::this_thread::sleep_for(500ms);
                    press(client, {escape_key}, Press::Short);
                    ASSERT_TRUE(wait_until([&] { return count_colour(client.screenshot(), status_green) > 200; },
                                           10000ms))
                        << "the demo never showed";
                    std::this_thread::sleep_for(300ms);
                }
            }
            server.kill();
            const std::optional<int> status = intro->wait_exit(5000ms);
            ASSERT_TRUE(status.has_value()) << "the intro did not end when the display went away";
            const std::string said = intro->error_output();
            EXPECT_EQ(*status, 1) << said;
            EXPECT_NE(said.find("intro: the display went away ("), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line:\n" << said;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RealBackends, IntroOnTheDesktop, ::testing::Values("SDL", "X11"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
