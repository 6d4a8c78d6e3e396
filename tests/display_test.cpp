// The real display back ends, each forced by name and run against a private
// X server: what the window shows, keys, the title and the pointer; and how
// screen_open fails without a display. What a window manager takes part in
// (placement, mode switches, maximise, the close button) is in
// window_manager_test.cpp.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/display_backend.hpp"
#include "tests/support/key_cases.hpp"
#include "tests/support/page_cover.hpp"

namespace {

using namespace display_support;
using test_support::covers;
using test_support::KeyCase;
using test_support::key_cases;

const auto* const software_renderer = ::testing::AddGlobalTestEnvironment(new SoftwareRendererWhenSanitized);

// Window mode: the visible page appears pixel for pixel in a centred window,
// whatever the pixels' alpha; page switches and marked rows reach it, rows
// written without a mark do not.
TEST_P(DisplayBackend, WindowShowsTheVisiblePage) {
    struct Case {
        const char* name;
        test_support::XvfbOptions options;
    };
    std::vector<Case> cases = {{"24-bit screen", {1024, 768, 24, true}}};
    // What OpenGL draws on these screens is Mesa's business, not ours.
    if (std::string(GetParam()) != "OpenGL") {
        cases.push_back({"16-bit screen", {1024, 768, 16, true}});
        cases.push_back({"no shared memory", {800, 600, 24, false}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({c.options, WindowManager::None}, 0, std::string("window test ") + c.name);
        if (IsSkipped() || HasFatalFailure()) return;
        const Rect outer = client_->window_rect(window_);
        EXPECT_EQ(outer, centred_window());
        const Placement one{0, 0, page_w, page_h, 1};

        expect_shown(std::vector<std::uint32_t>(page_w * page_h, 0xFF000000u), one, outer, 1, "black at open");

        write_page(1, [](int x, int y) { return noise(1, x, y); });
        gfx::screen_set_pages(0, 1);
        expect_shown(read_page(1), one, outer, 1, "page 1");

        // Rows 100..119 of the visible page, marked; rows 300..309 not.
        write_page(1, [](int x, int y) { return noise(2, x, y); }, 300, 309, false);
        write_page(1, [](int x, int y) { return noise(3, x, y); }, 100, 119, true);
        std::vector<std::uint32_t> expected(read_page(1));
        for (int y = 300; y <= 309; ++y) {
            for (int x = 0; x < page_w; ++x) expected[static_cast<std::size_t>(y) * page_w + x] = noise(1, x, y);
        }
        expect_shown(expected, one, outer, 1, "marked rows");

        write_page(0, [](int x, int y) { return (x ^ y) & 1 ? 0x00FFFFFFu : 0x80000000u; });
        gfx::screen_set_pages(1, 0);
        expect_shown(read_page(0), one, outer, 1, "page 0");
        TearDown();
    }
}

// The window a back end makes first is the one that stays while it runs,
// and it is on the screen's default visual, as every other window: window
// managers draw the frame of a window on another visual (SDL's liking for
// DirectColor) with colours nobody set up.
TEST_P(DisplayBackend, TheFirstWindowStaysOnTheDefaultVisual) {
    if (std::string(GetParam()) == "OpenGL") GTEST_SKIP() << "OpenGL chooses the visual it draws with";
    open({{1024, 768, 24, true}, WindowManager::Openbox}, 0, "first window test");
    if (IsSkipped() || HasFatalFailure()) return;
    const XWindow first = window_;
    EXPECT_EQ(client_->window_visual(first), client_->default_visual());
    for (int i = 0; i < 10; ++i) {
        write_page(0, [i](int x, int y) { return noise(static_cast<std::uint32_t>(10 + i), x, y); }, 0, page_h - 1,
                   true);
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(client_->find_window("first window test"), first) << "another window took its place";
    }
}

// On a scaled desktop a window takes the desktop's whole scale factor, as
// far as the screen holds it: the page drawn that many times larger, crisp,
// in a client area that many times the page, centred.
TEST_P(DisplayBackend, AWindowTakesTheDesktopsWholeScale) {
    struct Case {
        const char* name;
        const char* resources;
        const char* gdk_scale;  // nullptr: unset
        int w, h;
        int factor;
    };
    const Case cases[] = {
        {"200 percent (Xft.dpi 192)", "Xft.dpi:\t192\n", nullptr, 1600, 1200, 2},
        {"150 percent (Xft.dpi 144)", "Xft.antialias:\t1\nXft.dpi:\t144\n", nullptr, 1600, 1200, 1},
        {"GDK_SCALE 2 over Xft.dpi 96", "Xft.dpi:\t96\n", "2", 1600, 1200, 2},
        {"300 percent on a screen that holds twice the page", "Xft.dpi:\t288\n", nullptr, 1600, 1200, 2},
        {"200 percent on a screen too small for twice the page", "Xft.dpi:\t192\n", nullptr, 1024, 768, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.gdk_scale != nullptr) ::setenv("GDK_SCALE", c.gdk_scale, 1);
        resources_ = c.resources;
        open({{c.w, c.h, 24, true}, WindowManager::None}, 0, std::string("scaled window ") + c.name);
        ::unsetenv("GDK_SCALE");
        if (IsSkipped() || HasFatalFailure()) return;
        const Rect expected{(c.w - page_w * c.factor) / 2, (c.h - page_h * c.factor) / 2, page_w * c.factor,
                            page_h * c.factor};
        ASSERT_TRUE(wait_until([&] { return client_->window_rect(window_) == expected; }))
            << "window at " << client_->window_rect(window_);
        write_page(1, [](int x, int y) { return noise(5, x, y); });
        gfx::screen_set_pages(0, 1);
        expect_shown(read_page(1), Placement{0, 0, expected.width, expected.height, c.factor}, expected, 1,
                     "scale " + std::to_string(c.factor));
        TearDown();
    }
}

// Full screen: the window covers the screen, the page is centred and scaled
// as the back end promises, the rest is black, and the pointer goes to the
// middle of the page pixel asked for.
TEST_P(DisplayBackend, FullScreenCoversTheScreen) {
    const bool sdl = std::string(GetParam()) != "X11";
    const Scaling scaling = sdl ? Scaling::WholeFromTwice : Scaling::Whole;
    struct Case {
        const char* name;
        int w, h;
        WindowManager window_manager;
    };
    const Case cases[] = {
        {"1280x1024 under openbox", 1280, 1024, WindowManager::Openbox},
        {"800x600 under matchbox", 800, 600, WindowManager::Matchbox},
        {"2000x1500 without a window manager", 2000, 1500, WindowManager::None},
        {"1366x768 without a window manager", 1366, 768, WindowManager::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({{c.w, c.h, 24, true}, c.window_manager}, gfx::screen_full_screen, std::string("full screen ") + c.name);
        if (IsSkipped() || HasFatalFailure()) return;
        const Rect whole{0, 0, c.w, c.h};
        ASSERT_TRUE(wait_until([&] { return client_->window_rect(window_) == whole; }))
            << "window at " << client_->window_rect(window_);
        const Placement where = place_page(page_w, page_h, c.w, c.h, scaling);
        const int block = where.factor > 0 ? 1 : 16;
        write_page(1, [&](int x, int y) { return noise(4, x / block, y / block); });
        gfx::screen_set_pages(0, 1);
        expect_shown(read_page(1), where, whole, block, std::to_string(c.w) + "x" + std::to_string(c.h));

        EXPECT_EQ(gfx::set_mouse_cursor(10, 479, -1, -1), gfx::Status::Ok);
        ASSERT_TRUE(wait_until([&] {
            const auto [px, py] = client_->pointer();
            return covers(px - where.x, 10, where.width, page_w) && covers(py - where.y, 479, where.height, page_h);
        })) << "pointer at " << client_->pointer().first << ", " << client_->pointer().second;
        TearDown();
    }
}

// Every key of the table reaches key_down under its first-set code alone,
// and is up again after its release.
TEST_P(DisplayBackend, KeysReachTheKeyTable) {
    open({}, 0, "keys test");
    if (IsSkipped() || HasFatalFailure()) return;
    wait_for_keyboard();
    for (const KeyCase& k : key_cases) {
        SCOPED_TRACE(k.name);
        client_->key(k.x_keycode, true);
        EXPECT_TRUE(wait_until([&] { return gfx::key_down(k.scan_code) == -1; })) << "press not seen";
        for (int code = 0; code < 128; ++code) {
            if (code != k.scan_code) {
                EXPECT_EQ(gfx::key_down(code), 0) << "code " << code << " also held";
            }
        }
        client_->key(k.x_keycode, false);
        EXPECT_TRUE(wait_until([&] { return gfx::key_down(k.scan_code) == 0; })) << "release not seen";
    }
}

// A press and release far shorter than an update cycle is still seen.
TEST_P(DisplayBackend, ShortTapIsLatched) {
    open({}, 0, "tap test");
    if (IsSkipped() || HasFatalFailure()) return;
    wait_for_keyboard();
    for (int tap = 0; tap < 5; ++tap) {
        SCOPED_TRACE(tap);
        client_->tap(9);
        EXPECT_TRUE(wait_until([] { return gfx::key_down(1) == -1; })) << "the tap of Escape was lost";
        EXPECT_TRUE(wait_until([] { return gfx::key_down(1) == 0; }));
    }
}

// Losing the focus lets held keys read as up and sets every row-changed
// flag; when the focus returns, a key still held reads as held again.
TEST_P(DisplayBackend, FocusChangeClearsKeysAndRepaints) {
    open({}, 0, "focus test");
    if (IsSkipped() || HasFatalFailure()) return;
    wait_for_keyboard();
    const Rect outer = client_->window_rect(window_);
    const Placement one{0, 0, page_w, page_h, 1};
    write_page(1, [](int x, int y) { return noise(5, x, y); });
    gfx::screen_set_pages(0, 1);
    expect_shown(read_page(1), one, outer, 1, "before focus change");

    client_->key(38, true);  // A
    ASSERT_TRUE(wait_until([] { return gfx::key_down(0x1E) == -1; }));
    // Unmarked rows: shown only because the focus change marks every row.
    write_page(1, [](int x, int y) { return noise(6, x, y); }, 0, page_h - 1, false);

    const XWindow other = client_->create_window();
    ASSERT_TRUE(wait_until([&] { return client_->viewable(other); }));
    client_->focus(other);
    EXPECT_TRUE(wait_until([] { return gfx::key_down(0x1E) == 0; })) << "held key still reads as held";
    expect_shown(read_page(1), one, outer, 1, "after focus change");

    client_->focus(window_);
    EXPECT_TRUE(wait_until([] { return gfx::key_down(0x1E) == -1; })) << "key held across the focus is not seen";
    client_->key(38, false);
    EXPECT_TRUE(wait_until([] { return gfx::key_down(0x1E) == 0; }));
    client_->destroy_window(other);
}

// The title given before opening shows at once; later titles replace it,
// Latin-1 characters arrive as UTF-8, and only the first 127 characters stay.
TEST_P(DisplayBackend, TitleShowsInTheTitleProperties) {
    open({}, 0, "first title");
    if (IsSkipped() || HasFatalFailure()) return;
    std::string long_title;
    for (int i = 0; i < 200; ++i) long_title += static_cast<char>('a' + i % 26);
    struct Case {
        const char* name;
        std::string title, utf8;
    };
    const Case cases[] = {
        {"plain", "a new title", "a new title"},
        {"Latin-1", "caf\xE9 \xFC" "ber", "caf\xC3\xA9 \xC3\xBC" "ber"},
        {"200 characters", long_title, long_title.substr(0, 127)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gfx::set_window_title(c.title);
        EXPECT_TRUE(wait_until([&] { return client_->text_property(window_, "_NET_WM_NAME") == c.utf8; }))
            << "_NET_WM_NAME is \"" << client_->text_property(window_, "_NET_WM_NAME") << "\"";
    }
}

// The window names the process it belongs to (_NET_WM_PID beside
// WM_CLIENT_MACHINE) and answers a window manager's pings, by which a desktop
// tells a program that stopped answering.
TEST_P(DisplayBackend, TheWindowNamesItsProcessAndAnswersPings) {
    open({}, 0, "ping test");
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_EQ(client_->cardinal_property(window_, "_NET_WM_PID"), std::optional<std::uint32_t>(::getpid()));
    EXPECT_FALSE(client_->text_property(window_, "WM_CLIENT_MACHINE").empty());
    EXPECT_TRUE(client_->property_has_atom(window_, "WM_PROTOCOLS", "WM_DELETE_WINDOW"));
    EXPECT_TRUE(client_->property_has_atom(window_, "WM_PROTOCOLS", "_NET_WM_PING"));
    EXPECT_TRUE(client_->ping(window_, 4000)) << "no answer to _NET_WM_PING";
}

// set_mouse_cursor clamps, moves the pointer onto the page pixel, hides and
// shows it over the window, and confines and frees it.
TEST_P(DisplayBackend, PointerRequests) {
    open({}, 0, "pointer test");
    if (IsSkipped() || HasFatalFailure()) return;
    const Rect r = client_->window_rect(window_);
    using Pointer = std::pair<int, int>;

    EXPECT_EQ(gfx::set_mouse_cursor(700, -5, -1, -1), gfx::Status::Ok);
    EXPECT_TRUE(wait_until([&] { return client_->pointer() == Pointer{r.x + 639, r.y}; }));
    EXPECT_FALSE(client_->pointer_invisible());

    EXPECT_EQ(gfx::set_mouse_cursor(0, 0, 0, -1), gfx::Status::Ok);
    EXPECT_TRUE(wait_until([&] { return client_->pointer() == Pointer{r.x, r.y} && client_->pointer_invisible(); }))
        << "pointer not hidden on the window's top-left pixel";

    EXPECT_EQ(gfx::set_mouse_cursor(320, 240, 1, 1), gfx::Status::Ok);
    EXPECT_TRUE(wait_until([&] { return client_->pointer() == Pointer{r.x + 320, r.y + 240} && !client_->pointer_invisible(); }))
        << "pointer at " << client_->pointer().first << ", " << client_->pointer().second
        << (client_->pointer_invisible() ? ", invisible" : ", visible");
    // Confined: a move to the screen's corner stops at the window's corner.
    EXPECT_TRUE(wait_until([&] {
        client_->move_pointer(0, 0);
        return client_->pointer() == Pointer{r.x, r.y};
    })) << "pointer at " << client_->pointer().first << ", " << client_->pointer().second;

    EXPECT_EQ(gfx::set_mouse_cursor(-1, 0, -1, 0), gfx::Status::Ok);
    EXPECT_TRUE(wait_until([&] {
        client_->move_pointer(0, 0);
        return client_->pointer() == Pointer{0, 0};
    })) << "pointer still confined";
}

INSTANTIATE_TEST_SUITE_P(RealBackends, DisplayBackend, ::testing::Values("SDL", "X11", "OpenGL"),
                         [](const auto& info) { return std::string(info.param); });

// ---------------------------------------------------------------------------
// Without a display.

// Sets an environment variable (or unsets it for nullptr) for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST(NoDisplay, ScreenOpenFailsNamingEachBackEnd) {
    struct Case {
        const char* name;
        const char* display;
        std::uint32_t flags;
        std::vector<std::string> tried;
    };
    const Case cases[] = {
        {"DISPLAY unset", nullptr, gfx::screen_full_screen, {"SDL: ", "X11: no display"}},
        {"DISPLAY bogus", ":4711", gfx::screen_full_screen, {"SDL: ", "X11: cannot open display \":4711\""}},
        {"OpenGL asked for", nullptr, gfx::screen_full_screen | gfx::screen_opengl, {"SDL: ", "X11: ", "OpenGL: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        gfx::screen_request_backend("");
        EXPECT_EQ(gfx::screen_open(page_w, page_h, 32, 2, c.flags, 0), gfx::Status::IllegalCall);
        const std::string failure = gfx::screen_open_failure();
        for (const std::string& part : c.tried) {
            const std::string name = part.substr(0, part.find(':'));
            if (!backend_built(name)) continue;
            EXPECT_NE(failure.find(part), std::string::npos) << "\"" << part << "\" missing in: " << failure;
        }
        EXPECT_EQ(gfx::screen_set_pages(0, 1), -1);
        EXPECT_TRUE(gfx::screen_driver_name().name.view().empty());
    }
}

// The program itself, without a display: one line on stderr, status 1, at
// once.
TEST(NoDisplay, IntroReportsAndExits) {
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(err[1], 2);
        ::close(err[0]);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execl(INTRO_BINARY, INTRO_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    std::string output;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(err[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
    ::close(err[0]);
    ASSERT_EQ(done, pid) << "still running after a second";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.find('\n'), output.size() - 1) << "not one line: " << output;
}

}  // namespace
