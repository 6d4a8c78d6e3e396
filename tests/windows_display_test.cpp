// The Windows back ends ("DirectX", "GDI", "OpenGL") as the screen drives
// them, looked at from inside Windows: what the desktop shows where the page
// should be, the window's frame and title, and the window messages a user
// causes (keys, Alt+Enter, maximise, close). Runs under Wine on a private X
// server (see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gfx/backends/shared/placement.hpp"
#include "gfx/primitives.hpp"
#include "gfx/report.hpp"
#include "gfx/screen.hpp"
#include "gfx/screen_internal.hpp"
#include "runtime/start.hpp"
#include "tests/support/wait.hpp"

using namespace std::chrono_literals;
using test_support::wait_until;

namespace {

constexpr int page_w = 640, page_h = 480;

// The layer registers its window class under the program's name, so every
// test runs as this program.
class RunAsProgram : public ::testing::Environment {
public:
    void SetUp() override {
        char* argv[] = {const_cast<char*>("C:\\tests\\windows_display_test.exe")};
        runtime::runtime_start(1, argv);
    }
};
[[maybe_unused]] const auto* const run_as_program = ::testing::AddGlobalTestEnvironment(new RunAsProgram);

HWND screen_window() { return FindWindowW(L"windows_display_test", nullptr); }

// Most waits here read the whole desktop back through GDI.
constexpr auto poll = 20ms;

// The desktop's pixels as 0x00RRGGBB.
struct Desktop {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFFu; }
};

Desktop grab_desktop() {
    Desktop d;
    d.width = GetSystemMetrics(SM_CXSCREEN);
    d.height = GetSystemMetrics(SM_CYSCREEN);
    d.pixels.resize(static_cast<std::size_t>(d.width) * d.height);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = d.width;
    info.bmiHeader.biHeight = -d.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, d.width, d.height, screen, 0, 0, SRCCOPY);
    std::memcpy(d.pixels.data(), bits, d.pixels.size() * 4);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return d;
}

// Brings the window to the front (a full screen taken exclusively steps
// aside, minimised, whenever something else had the focus) and gives the
// update thread a cycle to see it active: switches are made only then.
bool activate(HWND window) {
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    const bool front = wait_until([&] { return GetForegroundWindow() == window && !IsIconic(window); }, 3s, poll);
    std::this_thread::sleep_for(100ms);
    return front;
}

// A page colour that varies in both directions, so a shift or a flip shows.
std::uint32_t pattern(int x, int y) {
    return 0xFF000000u | static_cast<std::uint32_t>((x * 255 / (page_w - 1)) << 16) |
           static_cast<std::uint32_t>((y * 255 / (page_h - 1)) << 8) | ((x / 40 + y / 40) % 2 != 0 ? 0xC0u : 0x20u);
}

void draw_pattern(int page) {
    const auto surface = gfx::detail::screen_page_surface(page);
    ASSERT_TRUE(surface);
    gfx::DisplayLock lock;
    for (int y = 0; y < page_h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(surface->row(y));
        for (int x = 0; x < page_w; ++x) row[x] = pattern(x, y);
    }
}

// Where the page is on the desktop: the client area's origin and the
// placement of the page in it.
struct OnDesktop {
    POINT origin{};
    gfx::detail::Placement place;
};

OnDesktop locate(HWND window) {
    OnDesktop where;
    RECT client{};
    GetClientRect(window, &client);
    ClientToScreen(window, &where.origin);
    where.place = gfx::detail::place_page(page_w, page_h, client.right, client.bottom,
                                          gfx::detail::Scaling::WholeFromTwice);
    return where;
}

// The number of sampled page pixels that the desktop does not show as drawn.
int mismatches(const Desktop& d, const OnDesktop& where, const auto& expected) {
    int wrong = 0;
    for (int y = 3; y < page_h; y += 37) {
        for (int x = 5; x < page_w; x += 41) {
            const int sx = where.origin.x + gfx::detail::Placement::map(x, page_w, where.place.x, where.place.width);
            const int sy = where.origin.y + gfx::detail::Placement::map(y, page_h, where.place.y, where.place.height);
            if (sx < 0 || sy < 0 || sx >= d.width || sy >= d.height || d.at(sx, sy) != (expected(x, y) & 0xFFFFFFu)) {
                ++wrong;
            }
        }
    }
    return wrong;
}

struct Case {
    const char* backend;
    bool full_screen;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.backend << (c.full_screen ? " full screen" : " window"); }

class WindowsBackend : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        gfx::screen_request_backend(GetParam().backend);
        const std::uint32_t flags = (GetParam().full_screen ? gfx::screen_full_screen : 0) | gfx::screen_opengl;
        ASSERT_EQ(gfx::screen_open(page_w, page_h, 32, 2, flags, 0), gfx::Status::Ok) << gfx::screen_open_failure();
        ASSERT_TRUE(wait_until([] { return screen_window() != nullptr; }, 5s, poll));
        window_ = screen_window();
    }
    void TearDown() override {
        gfx::screen_close();
        gfx::screen_request_backend("");
        EXPECT_EQ(screen_window(), nullptr) << "the window outlived screen_close";
    }
    HWND window_ = nullptr;
};

TEST_P(WindowsBackend, ShowsThePageWholeInItsPlaceAndTheChangedRows) {
    const Case& c = GetParam();
    EXPECT_EQ(gfx::screen_driver_name().name, runtime::Text(c.backend));
    const LONG style = GetWindowLongW(window_, GWL_STYLE);
    RECT client{}, frame{};
    GetClientRect(window_, &client);
    GetWindowRect(window_, &frame);
    if (c.full_screen) {
        EXPECT_TRUE(style & WS_POPUP);
        EXPECT_FALSE(style & WS_CAPTION);
        EXPECT_EQ(frame.right - frame.left, GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(frame.bottom - frame.top, GetSystemMetrics(SM_CYSCREEN));
    } else {
        // The desktop's whole scale factor, as the test's Wine prefix sets it.
        const char* scale_text = std::getenv("INTRO_WINDOWS_SCALE");
        const int scale = scale_text != nullptr ? std::atoi(scale_text) : 1;
        EXPECT_EQ(client.right, page_w * scale);
        EXPECT_EQ(client.bottom, page_h * scale);
        for (const LONG bit : {WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) EXPECT_TRUE(style & bit) << bit;
        EXPECT_FALSE(style & WS_THICKFRAME) << "resizable";
        const int centre = (frame.left + frame.right) / 2;
        EXPECT_NEAR(centre, GetSystemMetrics(SM_CXSCREEN) / 2, 2);
    }
    wchar_t title[200] = {};
    GetWindowTextW(window_, title, 200);
    EXPECT_EQ(std::wstring(title), L"windows_display_test");

    draw_pattern(1);
    gfx::screen_set_pages(0, 1);
    const OnDesktop where = locate(window_);
    EXPECT_TRUE(wait_until([&] { return mismatches(grab_desktop(), where, pattern) == 0; }, 6s, poll))
        << mismatches(grab_desktop(), where, pattern) << " sampled pixels differ";
    if (c.full_screen && where.place.y > 0) {
        EXPECT_EQ(grab_desktop().at(where.origin.x + 3, where.origin.y + where.place.y / 2), 0u) << "the bar is black";
    }

    // Drawing on the visible page shows only through its row flags.
    gfx::screen_set_pages(1, -1);
    gfx::fill_box(nullptr, 0, 200, page_w - 1, 239, 0xFF123456u, 0, 0);
    const auto with_box = [](int x, int y) { return y >= 200 && y <= 239 ? 0xFF123456u : pattern(x, y); };
    EXPECT_TRUE(wait_until([&] { return mismatches(grab_desktop(), where, with_box) == 0; }, 6s, poll))
        << mismatches(grab_desktop(), where, with_box) << " sampled pixels differ after drawing rows 200-239";
}

TEST_P(WindowsBackend, KeysSwitchesAndTheCloseRequest) {
    const Case& c = GetParam();
    ASSERT_TRUE(activate(window_));
    struct Key { const char* name; LPARAM press; int code; };
    const Key keys[] = {{"Escape", 0x00010001, 1}, {"Right arrow, extended", 0x014D0001, 0x4D}, {"A", 0x001E0001, 0x1E}};
    for (const Key& k : keys) {
        PostMessageW(window_, WM_KEYDOWN, 0, k.press);
        EXPECT_TRUE(wait_until([&] { return gfx::key_down(k.code) == -1; }, 2s, poll)) << k.name;
        PostMessageW(window_, WM_KEYUP, 0, k.press | (3 << 30));
        EXPECT_TRUE(wait_until([&] { return gfx::key_down(k.code) == 0; }, 2s, poll)) << k.name << " released";
    }

    PostMessageW(window_, WM_CLOSE, 0, 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(screen_window(), window_) << "the close request closed the window";

    // Alt+Enter: Enter's scan code with Alt held (bit 29); a repeat (bit 30) does nothing.
    ASSERT_TRUE(activate(window_));
    PostMessageW(window_, WM_SYSKEYDOWN, VK_RETURN, 0x201C0001 | (1 << 30));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(screen_window(), window_) << "a repeated Alt+Enter switched";
    PostMessageW(window_, WM_SYSKEYDOWN, VK_RETURN, 0x201C0001);
    ASSERT_TRUE(wait_until([&] { return screen_window() != nullptr && screen_window() != window_; }, 5s, poll));
    HWND switched = screen_window();
    EXPECT_EQ((GetWindowLongW(switched, GWL_STYLE) & WS_POPUP) != 0, !c.full_screen);
    draw_pattern(0);
    gfx::screen_set_pages(1, 0);
    EXPECT_TRUE(wait_until([&] { return mismatches(grab_desktop(), locate(switched), pattern) == 0; }, 6s, poll))
        << "the other mode does not show the page";

    // Maximising a window asks for full screen.
    if (c.full_screen) {
        ASSERT_TRUE(activate(switched));
        PostMessageW(switched, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        EXPECT_TRUE(wait_until([&] {
            const HWND now = screen_window();
            return now != nullptr && now != switched && (GetWindowLongW(now, GWL_STYLE) & WS_POPUP) != 0;
        }, 5s, poll)) << "maximise did not go full screen";
    }
}

INSTANTIATE_TEST_SUITE_P(Display, WindowsBackend,
                         ::testing::Values(Case{"DirectX", false}, Case{"DirectX", true}, Case{"GDI", false},
                                           Case{"GDI", true}, Case{"OpenGL", false}, Case{"OpenGL", true}),
                         [](const auto& info) {
                             return std::string(info.param.backend) + (info.param.full_screen ? "Full" : "Window");
                         });

// A window moved to a monitor of another scale takes that monitor's whole
// factor (100 %, 200 %, 150 % which is still 1, and back), as Windows moves
// it: it asks the window for its size at the new DPI (WM_GETDPISCALEDSIZE),
// suggests a rectangle of that size where the pointer keeps it
// (WM_DPICHANGED), and the window takes that rectangle as it is; one of its
// own would make Windows find the old monitor again while it is dragged.
// Run where the desktop holds twice the page (the scaled Wine run); skipped
// before any screen opens elsewhere.
class WindowsRescale : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override {
        gfx::screen_close();
        gfx::screen_request_backend("");
    }
};

TEST_P(WindowsRescale, AWindowMovedToAnotherScaleTakesIt) {
    if (GetSystemMetrics(SM_CYSCREEN) < 2 * page_h + 100) GTEST_SKIP() << "the desktop cannot hold twice the page";
    gfx::screen_request_backend(GetParam());
    ASSERT_EQ(gfx::screen_open(page_w, page_h, 32, 2, gfx::screen_opengl, 0), gfx::Status::Ok)
        << gfx::screen_open_failure();
    HWND window = nullptr;
    ASSERT_TRUE(wait_until([&] { return (window = screen_window()) != nullptr; }, 5s, poll));
    draw_pattern(1);
    gfx::screen_set_pages(0, 1);
    // A person drags a window once it shows and stays put: until then the
    // window manager may still be placing and framing it (under Wine its late
    // answers move or resize the window again, after a move of our own).
    ASSERT_TRUE(wait_until([&] { return mismatches(grab_desktop(), locate(window), pattern) == 0; }, 6s, poll))
        << "the window does not show the page";
    RECT last_frame{}, last_client{};
    auto steady_since = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] {
        RECT frame{}, client{};
        GetWindowRect(window, &frame);
        GetClientRect(window, &client);
        const auto now = std::chrono::steady_clock::now();
        if (!EqualRect(&frame, &last_frame) || !EqualRect(&client, &last_client)) steady_since = now;
        last_frame = frame;
        last_client = client;
        return now - steady_since >= 500ms;
    }, 6s, poll)) << "the window keeps moving";
    RECT frame{};
    GetWindowRect(window, &frame);
    const struct {
        UINT dpi;
        int scale;
        LONG shift;  // where Windows puts the suggested rectangle, from the frame's top-left
    } moves[] = {{96, 1, 0}, {192, 2, 24}, {144, 1, -16}, {96, 1, 8}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.dpi);
        GetWindowRect(window, &frame);
        SIZE size{frame.right - frame.left, frame.bottom - frame.top};
        EXPECT_TRUE(SendMessageW(window, 0x02E4 /* WM_GETDPISCALEDSIZE */, move.dpi, reinterpret_cast<LPARAM>(&size)))
            << "the window answers with a size of its own";
        RECT suggested{frame.left + move.shift, frame.top + move.shift, frame.left + move.shift + size.cx,
                       frame.top + move.shift + size.cy};
        const RECT asked = suggested;
        SendMessageW(window, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(move.dpi, move.dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        RECT client{};
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, page_w * move.scale);
        EXPECT_EQ(client.bottom, page_h * move.scale);
        RECT now{};
        GetWindowRect(window, &now);
        EXPECT_EQ(now.left, asked.left);
        EXPECT_EQ(now.top, asked.top);
        const OnDesktop where = locate(window);
        EXPECT_EQ(where.place.factor, move.scale);
        EXPECT_TRUE(wait_until([&] { return mismatches(grab_desktop(), where, pattern) == 0; }, 6s, poll))
            << mismatches(grab_desktop(), where, pattern) << " sampled pixels differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Display, WindowsRescale, ::testing::Values("DirectX", "GDI", "OpenGL"),
                         [](const auto& info) { return std::string(info.param); });

TEST(WindowsFixedMode, NoMaximiseButtonAndNoSwitch) {
    gfx::screen_request_backend("GDI");
    ASSERT_EQ(gfx::screen_open(page_w, page_h, 32, 2, gfx::screen_fixed_mode, 0), gfx::Status::Ok);
    ASSERT_TRUE(wait_until([] { return screen_window() != nullptr; }, 5s, poll));
    HWND window = screen_window();
    EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & WS_MAXIMIZEBOX);
    ASSERT_TRUE(activate(window));
    PostMessageW(window, WM_SYSKEYDOWN, VK_RETURN, 0x201C0001);
    PostMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(screen_window(), window) << "switched although switching is forbidden";
    gfx::screen_close();
    gfx::screen_request_backend("");
}

TEST(WindowsPointer, MovedHiddenAndConfinedOverThePage) {
    gfx::screen_request_backend("GDI");
    ASSERT_EQ(gfx::screen_open(page_w, page_h, 32, 2, 0, 0), gfx::Status::Ok);
    ASSERT_TRUE(wait_until([] { return screen_window() != nullptr; }, 5s, poll));
    HWND window = screen_window();
    ASSERT_TRUE(activate(window));
    POINT origin{};
    ClientToScreen(window, &origin);
    ASSERT_EQ(gfx::set_mouse_cursor(700, 20, 0, 1), gfx::Status::Ok);
    POINT at{};
    EXPECT_TRUE(wait_until([&] { return GetCursorPos(&at) && at.x == origin.x + 639 && at.y == origin.y + 20; }, 2s, poll))
        << at.x - origin.x << "," << at.y - origin.y;
    RECT clip{};
    EXPECT_TRUE(wait_until([&] {
        return GetClipCursor(&clip) && clip.left == origin.x && clip.top == origin.y &&
               clip.right == origin.x + page_w && clip.bottom == origin.y + page_h;
    }, 2s, poll)) << clip.left << "," << clip.top << " " << clip.right << "," << clip.bottom;
    ASSERT_EQ(gfx::set_mouse_cursor(-1, 0, -1, 0), gfx::Status::Ok);
    EXPECT_TRUE(wait_until([&] {
        return GetClipCursor(&clip) && clip.right - clip.left == GetSystemMetrics(SM_CXVIRTUALSCREEN);
    }, 2s, poll)) << "the pointer stays confined";
    gfx::screen_close();
    gfx::screen_request_backend("");
}

// Windows runs a loop of its own inside the update thread while the window's
// menu is open (and while the window is dragged, which Wine hands to the X
// window manager instead). The program must go on meanwhile, the page it
// draws must keep reaching the window, and closing the screen must end the loop.
class WindowsHeldLoop : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowsHeldLoop, TheProgramGoesOnAndThePageStaysLive) {
    gfx::screen_request_backend(GetParam());
    ASSERT_EQ(gfx::screen_open(page_w, page_h, 32, 2, 0, 0), gfx::Status::Ok);
    ASSERT_TRUE(wait_until([] { return screen_window() != nullptr; }, 5s, poll));
    HWND window = screen_window();
    ASSERT_TRUE(activate(window));
    draw_pattern(1);
    gfx::screen_set_pages(1, 1);
    const OnDesktop where = locate(window);
    ASSERT_TRUE(wait_until([&] { return mismatches(grab_desktop(), where, pattern) == 0; }, 6s, poll));

    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    const auto in_menu = [&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(thread, &info) && (info.flags & GUI_INMENUMODE) != 0;
    };
    PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    ASSERT_TRUE(wait_until(in_menu, 3s, poll)) << "the window menu did not open";

    // Drawing takes the display lock: on a thread of its own, so that a lock
    // held through the loop fails the test instead of hanging it.
    auto drawn = std::make_shared<std::atomic<bool>>(false);
    std::thread program([drawn] {
        gfx::screen_set_pages(1, -1);  // the work page is the thread's own
        gfx::fill_box(nullptr, 0, 200, page_w - 1, 239, 0xFF123456u, 0, 0);
        (void)gfx::key_down(1);
        *drawn = true;
    });
    const bool went_on = wait_until([&] { return drawn->load(); }, 3s, poll);
    // The menu opens at the window's top left corner: the box is looked for
    // right of it.
    const auto box_shown = [&] {
        const Desktop d = grab_desktop();
        for (int y = 200; y <= 239; y += 13) {
            for (int x = 400; x < page_w; x += 47) {
                if (d.at(where.origin.x + x, where.origin.y + y) != 0x123456u) return false;
            }
        }
        return true;
    };
    const bool shown = went_on && wait_until(box_shown, 6s, poll);
    const bool still_in_menu = in_menu();

    // Closing the screen ends the loop, and the window with it (a screen
    // whose thread cannot end leaves its window behind).
    gfx::screen_close();
    // A thread still waiting for the lock is left to the process's end.
    if (*drawn) {
        program.join();
    } else {
        program.detach();
    }
    gfx::screen_request_backend("");
    EXPECT_TRUE(went_on) << "the program waited for the display lock while the menu was open";
    EXPECT_TRUE(shown) << "the page did not reach the window while the menu was open";
    EXPECT_TRUE(still_in_menu) << "the menu closed before the checks";
    EXPECT_EQ(screen_window(), nullptr) << "the window outlived screen_close";
}

INSTANTIATE_TEST_SUITE_P(Display, WindowsHeldLoop, ::testing::Values("GDI", "DirectX"),
                         [](const auto& info) { return std::string(info.param); });

// A program started from the desktop has no console: when no display opens,
// a message box says why, one line for each back end tried, and waits.
TEST(WindowsFailureReport, AMessageBoxNamesEachBackEndOnItsOwnLine) {
    std::wstring text;
    bool shown = false;
    std::thread person([&] {
        HWND box = nullptr;
        shown = wait_until([&] {
            box = FindWindowW(L"#32770", L"windows_display_test");
            return box != nullptr && IsWindowVisible(box);
        }, 10s, poll);
        if (box == nullptr) return;
        EnumChildWindows(
            box,
            [](HWND child, LPARAM out) {
                wchar_t cls[32] = {}, line[512] = {};
                GetClassNameW(child, cls, 32);
                if (lstrcmpiW(cls, L"Static") == 0 && GetWindowTextW(child, line, 512) > 0) {
                    *reinterpret_cast<std::wstring*>(out) += line;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&text));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    char* argv[] = {const_cast<char*>("C:\\tests\\windows_display_test.exe")};
    runtime::runtime_start(1, argv);
    gfx::report_failure("intro: no display could be opened (DirectX: cannot take the display (0x8876086C); "
                        "GDI: cannot create the window (error 1400))");
    person.join();
    EXPECT_EQ(text, L"intro: no display could be opened (DirectX: cannot take the display (0x8876086C)\n"
                    L"GDI: cannot create the window (error 1400))");
    EXPECT_TRUE(shown) << "no message box titled with the program's name";
}

}  // namespace
