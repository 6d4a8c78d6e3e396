// The screen a benchmark draws on: the intro's (640 x 480, 32 bits, two
// pages), shown by the Headless back end so that the update thread runs
// alongside as it does in the intro. Here rather than in tests/support,
// whose fixture is GoogleTest's: the benchmark program does not link it.
#pragma once

#include "gfx/backends/headless/headless_backend.hpp"
#include "gfx/screen.hpp"
#include "gfx/screen_internal.hpp"

namespace bench_support {

// The screen open for one scope (a benchmark's run); `ok` is false when it
// would not open, and the benchmark should then skip with an error.
struct HeadlessScreen {
    HeadlessScreen() {
        gfx::screen_request_backend("Headless");
        ok = gfx::screen_open(640, 480, 32, 2, 0, 0) == gfx::Status::Ok;
    }
    ~HeadlessScreen() {
        gfx::screen_close();
        gfx::screen_request_backend("");
    }
    HeadlessScreen(const HeadlessScreen&) = delete;
    HeadlessScreen& operator=(const HeadlessScreen&) = delete;
    bool ok = false;
};

// Opens the screen unless one is open, and leaves it open for the
// benchmarks after, so that the many runs of a short benchmark do not each
// start an update thread. False when there is no screen.
inline bool keep_headless_screen() {
    if (gfx::detail::screen_is_open()) return true;
    gfx::screen_request_backend("Headless");
    return gfx::screen_open(640, 480, 32, 2, 0, 0) == gfx::Status::Ok;
}

}  // namespace bench_support
