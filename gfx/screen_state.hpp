// Internal: the state of the open screen, shared by screen.cpp and the file
// that runs its update cycles: screen_thread.cpp on a thread of their own
// (the desktops), screen_inline.cpp on the program's thread (the browser,
// where update_cycles_inline()). The build compiles one of the two.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "gfx/backends/backend.hpp"
#include "gfx/backends/backend_input.hpp"
#include "gfx/platform/update_wait.hpp"

namespace gfx::detail {

// 64-byte alignment keeps rows of common widths aligned for vector stores.
constexpr std::align_val_t page_alignment{64};

struct PageFree {
    void operator()(std::uint8_t* p) const { ::operator delete(p, page_alignment); }
};
using PageBuffer = std::unique_ptr<std::uint8_t, PageFree>;

struct ScreenState {
    // Set before the update thread starts and constant while it runs.
    std::int32_t width = 0, height = 0, depth = 0, bpp = 0, pitch = 0, page_count = 0;
    std::vector<PageBuffer> pages;
    std::string requested_backend;  // the name screen_open was restricted to, or empty

    // The update thread's; replaced only by a mode switch that falls back to
    // another back end, under the display lock (which the program's thread
    // takes to read the entry's name).
    std::unique_ptr<Backend> backend;
    const BackendEntry* entry = nullptr;
    Backend::ModalCycle modal_cycle;  // given to every back end before it opens
    // Given to every back end before it opens; the update thread's only. The
    // one place that knows which keys are down and what the window asked.
    BackendInput input;

    // Under the display lock. The visible page: the program's thread. The row
    // flags: the program's thread (page switches, drawing) and the update
    // thread (cleared after a copy, set on a focus or mode change). The keys:
    // the update thread only, sampled from `input` (cleared on a focus
    // change). Flags and refresh: the update thread on a mode switch.
    std::int32_t visible_page = 0;
    std::vector<std::uint8_t> row_changed;
    std::uint8_t keys[128] = {};
    std::uint32_t flags = 0;  // the full-screen bit changes on a mode switch
    std::int32_t refresh = 0;
    // 32-bit copy of pages of other pixel sizes; sized at open, so the update
    // thread never allocates.
    std::vector<std::uint8_t> staging;
    std::array<std::array<std::uint8_t, 3>, 256> palette{};

    // Requests handed to the update thread; under request_mutex.
    std::mutex request_mutex;
    bool title_pending = false;
    std::string title;
    bool pointer_pending = false;
    PointerRequest pointer;

    // Update-cycle life. Where the platform has no update thread, the
    // cycles run on the program's thread (run_due_cycle, run_switch_cycle),
    // which use `stop`, `in_cycle` and the three times below only, and
    // `thread` is never started.
    std::thread thread;
    UpdateStop stop;
    std::chrono::steady_clock::time_point last_cycle;
    std::chrono::steady_clock::time_point last_switch_cycle;
    std::chrono::steady_clock::time_point last_switch;  // of the visible page
    bool in_cycle = false;
    std::mutex life_mutex;
    std::condition_variable_any life_cv;
    bool open_done = false;
    bool open_ok = false;
    bool finished = false;
    // A switch of mode or the last close under way: the thread may be in the
    // window system for seconds. Once the stop is requested it stays set.
    bool in_window_system = false;
    std::string open_why;
};

// screen.cpp's, for the update-cycle files.

// Opens `backend` for the page size of `s`: with the refresh asked for, then
// with the display's default; `got` is the refresh the display runs at.
// Window-system calls: never under the display lock.
bool screen_open_backend(Backend& backend, const ScreenState& s, std::uint32_t flags, std::int32_t refresh,
                         const std::string& title, std::string& why, std::int32_t& got);
// Hands s.backend the cycle it runs while the window system holds its thread,
// and the screen's input.
void screen_attach_backend(ScreenState& s);
// One update cycle: present, sample keys, poll, switches and requests.
void screen_run_cycle(ScreenState& s);
// Says whether the cycles' thread is in the window system (a switch, a close).
void screen_set_in_window_system(ScreenState& s, bool in);
// The window title the next back end opens with.
std::string screen_title_now();
// A line on standard error about the screen's own life.
void screen_say(const std::string& what);
const CloseWaits& screen_close_waits();

// The update-cycle file's, for screen.cpp. Program thread.

// Opens the back end of `entry` for `s` in `flags` and starts its update
// cycles; false, with `why` and nothing left running, when it cannot open.
bool start_update_cycles(ScreenState& s, const BackendEntry& entry, std::uint32_t flags, std::int32_t refresh,
                         std::string& why);
// After s->stop.request(): ends the cycles and closes the back end, waiting
// as CloseWaits says; a back end stuck in the window system is left to the
// end of the process with the state it uses.
void stop_update_cycles(std::unique_ptr<ScreenState> s);
// True when no update thread that a close left behind still runs; frees
// what it left once it has ended.
bool no_update_thread_left_behind();
// True on the thread that runs a screen's update cycles when that is not the
// program's thread.
bool on_update_thread();

}  // namespace gfx::detail
