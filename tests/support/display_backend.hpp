// The tests against real display back ends share this: a fixture that
// starts a private X server (with a window manager when asked) and opens the
// screen on the back end under test, and helpers that write pages and compare
// what the screen shows with them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gfx/backends/shared/placement.hpp"
#include "gfx/backends/backend.hpp"
#include "gfx/screen.hpp"
#include "gfx/screen_internal.hpp"
#include "tests/support/picture_file.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/x_client.hpp"
#include "tests/support/xvfb.hpp"

namespace display_support {

using namespace std::chrono_literals;
using gfx::detail::place_page;
using gfx::detail::Placement;
using gfx::detail::Scaling;
using test_support::Rect;
using test_support::wait_until;
using test_support::WindowManager;
using test_support::XClient;
using test_support::XWindow;

inline constexpr int page_w = 640, page_h = 480;


// Sanitizer builds check this program's code, not Mesa's: there SDL draws
// with its software renderer rather than Mesa's software OpenGL, which is
// many times slower under the sanitizers. The "OpenGL" back end is then not
// run.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

class SoftwareRendererWhenSanitized : public ::testing::Environment {
public:
    void SetUp() override {
        if (sanitized) {
            ::setenv("SDL_RENDER_DRIVER", "software", 1);
            // Else SDL backs even a software renderer's window with OpenGL.
            ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        }
    }
};


inline bool backend_built(const std::string& name) {
    for (const auto& entry : gfx::detail::backend_table()) {
        if (name == entry.name) return true;
    }
    return false;
}

// Writes `color(x, y)` into a page; rows of the visible page are marked only
// when `mark` is set.
inline void write_page(int page, const std::function<std::uint32_t(int, int)>& color, int first_row = 0,
                int last_row = page_h - 1, bool mark = false) {
    gfx::DisplayLock lock;
    const auto surface = gfx::detail::screen_page_surface(page);
    ASSERT_TRUE(surface.has_value());
    for (int y = first_row; y <= last_row; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(surface->row(y));
        for (int x = 0; x < page_w; ++x) row[x] = color(x, y);
    }
    if (mark) gfx::detail::mark_rows_changed(*surface, first_row, last_row);
}

inline std::vector<std::uint32_t> read_page(int page) {
    gfx::DisplayLock lock;
    const auto surface = gfx::detail::screen_page_surface(page);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(page_w) * page_h);
    for (int y = 0; y < page_h; ++y) {
        std::memcpy(&pixels[static_cast<std::size_t>(y) * page_w], surface->row(y), page_w * 4u);
    }
    return pixels;
}

// Compares the screen with a page shown at `where` (scaled by a whole factor
// or, with factor 0, by a fraction: then only output pixels whose page pixel
// lies at least 1.5 pixels inside a block of `block` equal pixels count), and
// black everywhere else in `outer`. Returns the number of wrong pixels.
inline long count_wrong_pixels(const XClient& x, const std::vector<std::uint32_t>& shot, const std::vector<std::uint32_t>& page,
                        const Placement& where, Rect outer, int block, std::string* first) {
    const int sw = x.screen_w();
    long wrong = 0;
    for (int oy = outer.y; oy < outer.y + outer.height; ++oy) {
        for (int ox = outer.x; ox < outer.x + outer.width; ++ox) {
            const std::uint32_t seen = shot[static_cast<std::size_t>(oy) * sw + ox];
            const int lx = ox - outer.x - where.x, ly = oy - outer.y - where.y;
            std::uint32_t want = 0;
            if (lx >= 0 && ly >= 0 && lx < where.width && ly < where.height) {
                int px = 0, py = 0;
                if (where.factor > 0) {
                    px = lx / where.factor;
                    py = ly / where.factor;
                } else {
                    const double fx = (lx + 0.5) * page_w / where.width, fy = (ly + 0.5) * page_h / where.height;
                    const double mx = std::fmod(fx, block), my = std::fmod(fy, block);
                    if (mx < 1.5 || mx > block - 1.5 || my < 1.5 || my > block - 1.5) continue;
                    px = static_cast<int>(fx);
                    py = static_cast<int>(fy);
                }
                want = x.reduce(page[static_cast<std::size_t>(py) * page_w + px]);
            }
            if (seen != want) {
                if (wrong == 0 && first != nullptr) {
                    char text[128];
                    std::snprintf(text, sizeof text, "first at screen (%d, %d): 0x%06X instead of 0x%06X", ox, oy,
                                  seen, want);
                    *first = text;
                }
                ++wrong;
            }
        }
    }
    return wrong;
}

// Waits until the window manager manages new windows. It announces itself
// (_NET_SUPPORTING_WM_CHECK) before it is ready, and openbox loses a map
// request made in between; so a window of the test's own is mapped until
// the window manager takes it (sets its WM_STATE).
inline bool wait_for_window_manager(const XClient& client) {
    if (!wait_until([&] { return client.has_property(client.root(), "_NET_SUPPORTING_WM_CHECK"); })) return false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const XWindow probe = client.create_window();
        const bool managed = probe != 0 && wait_until([&] { return client.has_property(probe, "WM_STATE"); }, 1000ms);
        if (probe != 0) client.destroy_window(probe);
        if (managed) return true;
    }
    return false;
}

struct ServerSetup {
    test_support::XvfbOptions options;
    WindowManager window_manager = WindowManager::None;
};

class DisplayBackend : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override {
        gfx::screen_close();
        // A back end slower to stop than screen_close waits for still uses
        // the server: let it finish before the server goes.
        if (client_ && !title_.empty()) {
            EXPECT_TRUE(wait_until([&] { return client_->find_window(title_) == 0; }, 20000ms))
                << "the window outlived screen_close";
        }
        title_.clear();
        gfx::screen_request_backend("");
        client_.reset();
        server_.reset();
    }

    // Starts the server and opens the screen on the back end under test; the
    // window is found by its (unique) title.
    void open(const ServerSetup& setup, std::uint32_t flags, const std::string& title) {
        TearDown();
        if (!test_support::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed: no X server to test against";
        if (!backend_built(GetParam())) GTEST_SKIP() << "the " << GetParam() << " back end is not built";
        if (sanitized && std::string(GetParam()) == "OpenGL") {
            GTEST_SKIP() << "Mesa's software OpenGL is not run under the sanitizers";
        }
        server_ = std::make_unique<test_support::Xvfb>(setup.options);
        ASSERT_TRUE(server_->ok()) << server_->error();
        ::setenv("DISPLAY", server_->display().c_str(), 1);
        client_ = std::make_unique<XClient>(server_->display());
        ASSERT_TRUE(client_->ok());
        if (setup.window_manager != WindowManager::None) {
            ASSERT_TRUE(server_->start_window_manager(setup.window_manager))
                << test_support::window_manager_program(setup.window_manager) << " is not installed";
            ASSERT_TRUE(wait_for_window_manager(*client_)) << "the window manager did not start";
        }
        if (!resources_.empty()) client_->set_text_property(client_->root(), "RESOURCE_MANAGER", resources_);
        gfx::set_window_title(title);
        gfx::screen_request_backend(GetParam());
        ASSERT_EQ(gfx::screen_open(page_w, page_h, 32, 2, flags, 0), gfx::Status::Ok) << gfx::screen_open_failure();
        EXPECT_EQ(std::string(gfx::screen_driver_name().name.view()), GetParam());
        title_ = title;
        ASSERT_TRUE(wait_until([&] { return (window_ = client_->find_window(title)) != 0; }))
            << "no window titled \"" << title << "\"";
    }

    // Waits until the window has the keyboard and its back end sees keys: a
    // tap of left Shift must reach the key table.
    void wait_for_keyboard() {
        ASSERT_TRUE(wait_until([&] {
            client_->key(50, true);
            const bool seen = wait_until([] { return gfx::key_down(0x2A) == -1; }, 100ms);
            client_->key(50, false);
            return seen;
        })) << "the window never got the keyboard";
        ASSERT_TRUE(wait_until([] { return gfx::key_down(0x2A) == 0; }));
    }

    XWindow refind_window() {
        window_ = 0;
        wait_until([&] { return (window_ = client_->find_window(title_)) != 0; });
        return window_;
    }

    // Waits until the screen shows `page` placed as `where` inside the
    // window's rectangle `outer`.
    void expect_shown(const std::vector<std::uint32_t>& page, const Placement& where, const Rect& outer, int block,
                      const std::string& what) {
        std::string first;
        long wrong = 0;
        std::vector<std::uint32_t> shot;
        const bool ok = wait_until(
            [&] {
                shot = client_->screenshot();
                wrong = count_wrong_pixels(*client_, shot, page, where, outer, block, &first);
                return wrong == 0;
            },
            5000ms);
        if (!ok) {
            test_support::save_ppm(shot, client_->screen_w(), client_->screen_h(),
                            std::string("display_test_") + GetParam() + "_" + what);
        }
        EXPECT_TRUE(ok) << what << ": " << wrong << " wrong pixels; " << first;
    }

    Rect centred_window() const {
        return {(client_->screen_w() - page_w) / 2, (client_->screen_h() - page_h) / 2, page_w, page_h};
    }

    std::unique_ptr<test_support::Xvfb> server_;
    std::unique_ptr<XClient> client_;
    XWindow window_ = 0;
    std::string title_;
    // The desktop's X resources (RESOURCE_MANAGER on the root, as xrdb sets
    // them) that open gives the next server before the screen opens.
    std::string resources_;
};

inline std::uint32_t noise(std::uint32_t seed, int x, int y) {
    std::uint32_t h = seed ^ (static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(y) * 0x85EBCA77u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

}  // namespace display_support
