#include "gfx/screen.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <mutex>
#include <thread>
#include <vector>

#include "gfx/platform/update_thread.hpp"
#include "gfx/backends/backend.hpp"
#include "gfx/draw_state.hpp"
#include "gfx/pixels.hpp"
#include "gfx/report.hpp"
#include "gfx/screen_internal.hpp"
#include "gfx/screen_state.hpp"
#include "runtime/start.hpp"

namespace gfx {
namespace {

using namespace std::chrono_literals;

// The display lock, made on first use and never destroyed, so it outlives
// the exit handler that closes the screen and an update thread left running
// by a close that timed out (not every platform's mutex can be constant-
// initialised). Lock order: the display lock first, then a screen's request
// or life lock, then a back end's own locks; never the other way round.
std::mutex& display_mutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}
thread_local int t_lock_depth = 0;

using detail::PageBuffer;
using detail::ScreenState;
using detail::page_alignment;

// Program thread only; the update thread reaches the state through the
// reference it was started with.
std::unique_ptr<ScreenState> g_screen;
detail::CloseWaits g_close_waits;
std::string g_title;                    // program thread only
bool g_title_set = false;
std::string g_requested_backend;
std::string g_open_failure;
bool g_exit_handler_registered = false;

std::string current_title() {
    return g_title_set ? g_title : std::string(runtime::runtime_program_name().substr(0, 127));
}

// A line on standard error about the screen's own life, for the person who
// started the program: no failure, so it waits for nobody.
void say(const std::string& what) {
    const std::string line = std::string(runtime::runtime_program_name()) + ": " + what + "\n";
    std::fputs(line.c_str(), stderr);
}

bool valid_depth(std::int32_t depth) {
    switch (depth) {
        case 1: case 2: case 4: case 8: case 15: case 16: case 24: case 32: return true;
        default: return false;
    }
}

void resend_all_rows(ScreenState& s) { std::fill(s.row_changed.begin(), s.row_changed.end(), std::uint8_t{1}); }

// Pages of 1 or 2 bytes a pixel reach the back end as 32-bit pixels: grey
// levels through the palette for 1 byte, 5-6-5 colour for 2.
const std::uint8_t* present_pixels(ScreenState& s, const std::uint8_t* page, std::int32_t& pitch) {
    if (s.bpp == 4) {
        pitch = s.pitch;
        return page;
    }
    const std::int32_t out_pitch = s.width * 4;
    for (std::int32_t y = 0; y < s.height; ++y) {
        if (s.row_changed[y] == 0) continue;
        const std::uint8_t* in = page + static_cast<std::ptrdiff_t>(y) * s.pitch;
        std::uint8_t* out = s.staging.data() + static_cast<std::ptrdiff_t>(y) * out_pitch;
        for (std::int32_t x = 0; x < s.width; ++x, out += 4) {
            if (s.bpp == 1) {
                const auto& e = s.palette[in[x]];
                out[0] = e[2]; out[1] = e[1]; out[2] = e[0];
            } else {
                const std::uint16_t v = static_cast<std::uint16_t>(in[2 * x] | (in[2 * x + 1] << 8));
                out[0] = static_cast<std::uint8_t>((v & 0x1F) << 3);
                out[1] = static_cast<std::uint8_t>(((v >> 5) & 0x3F) << 2);
                out[2] = static_cast<std::uint8_t>((v >> 11) << 3);
            }
            out[3] = 0xFF;
        }
    }
    pitch = out_pitch;
    return s.staging.data();
}

detail::DisplayRequest make_request(const ScreenState& s, std::uint32_t flags, std::int32_t refresh,
                                    const std::string& title) {
    return detail::DisplayRequest{s.width,
                                  s.height,
                                  (flags & screen_full_screen) != 0,
                                  (flags & screen_fixed_mode) == 0,
                                  refresh,
                                  title};
}

// Opens `backend` for the page size of `s`: with the refresh asked for, then
// with the display's default; `got` is the refresh the display runs at.
// Window-system calls: never under the display lock.
bool open_backend(detail::Backend& backend, const ScreenState& s, std::uint32_t flags, std::int32_t refresh,
                  const std::string& title, std::string& why, std::int32_t& got) {
    if (backend.open(make_request(s, flags, refresh, title), why)) {
        got = backend.refresh_rate();
        return true;
    }
    backend.close();
    if (refresh != 0 && backend.open(make_request(s, flags, 0, title), why)) {
        got = backend.refresh_rate();
        return true;
    }
    backend.close();
    return false;
}

// What the program's thread reads of the mode (the back end's name, the
// refresh) changes under the display lock only, with every row marked so
// the new mode shows the whole page.
void publish_mode(ScreenState& s, const detail::BackendEntry* entry, std::uint32_t flags, std::int32_t refresh) {
    std::lock_guard lock(display_mutex());
    s.entry = entry;
    s.flags = flags;
    s.refresh = refresh;
    resend_all_rows(s);
}

// Whether screen_open's search (and a fallback after a failed mode switch)
// tries `entry` for a screen opened with `flags`.
bool backend_chosen(const detail::BackendEntry& entry, std::uint32_t flags, const std::string& requested) {
    if (!requested.empty()) return requested == entry.name;
    switch (entry.offer) {
        case detail::BackendOffer::EverySearch: return true;
        case detail::BackendOffer::OpenGlAsked: return (flags & screen_opengl) != 0;
        case detail::BackendOffer::ByNameOnly: return false;
    }
    return false;
}

std::string title_for_switch(ScreenState& s) {
    std::lock_guard guard(s.request_mutex);
    return s.title;
}

// A switch of mode that did not give what was asked for, said on standard
// error: the program goes on (in the old mode, or on another back end), so
// this is no failure report that waits for the person.
void report_switch(std::uint32_t wanted, const std::string& what) {
    say(std::string("cannot switch to ") + ((wanted & screen_full_screen) != 0 ? "full screen" : "a window") + " (" +
        what + ")");
}

// The back end of a failed switch could open neither mode, or gave up the
// display while showing it: the next back end in the table that opens takes
// over, in the mode asked for or else the old one. With none, the display is
// gone for good. A close asked for meanwhile ends the search: a display
// that is about to be given back is not worth another window.
void fall_back(ScreenState& s, std::uint32_t wanted, const std::string& title, std::string report,
               std::string_view after = "a switch of mode") {
    const detail::BackendEntry* failed = s.entry;
    const std::uint32_t modes[] = {wanted, s.flags};
    for (const std::uint32_t flags : std::span(modes, wanted == s.flags ? 1 : 2)) {
        for (const auto& entry : detail::backend_table()) {
            if (&entry == failed || !backend_chosen(entry, flags, s.requested_backend)) continue;
            if (s.stop.requested()) return;
            std::unique_ptr<detail::Backend> backend = entry.make();
            backend->set_modal_cycle(s.modal_cycle);
            backend->set_input(s.input);
            std::string why;
            std::int32_t refresh = 0;
            if (open_backend(*backend, s, flags, s.refresh, title, why, refresh)) {
                if (flags != wanted) report_switch(wanted, report);
                // Only the update thread uses the back end, so it changes
                // hands outside the display lock; its name does not.
                std::swap(backend, s.backend);
                publish_mode(s, &entry, flags, refresh);
                return;
            }
            if (flags == wanted) report += "; " + std::string(entry.name) + ": " + why;
        }
    }
    if (s.stop.requested()) return;
    detail::display_lost("no display back end opens after " + std::string(after) + ": " + report);
}

// Alt+Enter or a maximise request: reopen in the other mode, or in the
// previous one when the other cannot be had (said on standard error), or on
// another back end when neither can. Pages and the program are untouched.
// A close asked for meanwhile ends the switch where it is.
void switch_mode(ScreenState& s) {
    std::string why;
    const std::string title = title_for_switch(s);
    s.backend->close();
    const std::uint32_t other = s.flags ^ screen_full_screen;
    std::int32_t refresh = 0;
    if (open_backend(*s.backend, s, other, s.refresh, title, why, refresh)) {
        publish_mode(s, s.entry, other, refresh);
        return;
    }
    if (s.stop.requested()) return;
    const std::string report = std::string(s.entry->name) + ": " + why;
    if (open_backend(*s.backend, s, s.flags, s.refresh, title, why, refresh)) {
        report_switch(other, report);
        publish_mode(s, s.entry, s.flags, refresh);
    } else {
        fall_back(s, other, title, report);
    }
}

// The visible page's changed rows to the display; the caller holds the display lock.
void present_changed_rows(ScreenState& s) {
    const std::uint8_t* page = s.pages[static_cast<std::size_t>(s.visible_page)].get();
    if (std::find(s.row_changed.begin(), s.row_changed.end(), 1) == s.row_changed.end()) return;
    std::int32_t pitch = 0;
    const std::uint8_t* pixels = present_pixels(s, page, pitch);
    s.backend->present(detail::FrameView{pixels, s.width, s.height, pitch, s.row_changed.data()});
    std::fill(s.row_changed.begin(), s.row_changed.end(), std::uint8_t{0});
}

void set_in_window_system(ScreenState& s, bool in) {
    {
        std::lock_guard guard(s.life_mutex);
        s.in_window_system = in;
    }
    s.life_cv.notify_all();
}

void run_cycle(ScreenState& s) {
    {
        std::lock_guard lock(display_mutex());
        present_changed_rows(s);
        if (s.backend->active()) s.input.sample(s.keys);
    }

    // Unlocked: the window system may hold the thread here (see Backend).
    s.backend->poll();
    const detail::BackendEvents events = s.input.report(s.backend->active());
    // A display that goes while the screen closes takes nothing with it.
    if (!events.display_gone.empty() && !s.stop.requested()) detail::display_lost(events.display_gone);

    {
        std::lock_guard lock(display_mutex());
        if (events.focus_changed) {
            std::memset(s.keys, 0, sizeof s.keys);
            resend_all_rows(s);
        }
        if (events.resend_all_rows) resend_all_rows(s);
    }
    // A switch or a hand-over talks to the window system for as long as it
    // likes, so without the display lock: the program draws, switches pages
    // and reads keys meanwhile, and a close is never kept waiting for the
    // lock. None starts once the screen is closing.
    if ((events.gave_up || events.switch_asked) && !s.stop.requested()) {
        set_in_window_system(s, true);
        if (events.gave_up) {
            s.backend->close();
            fall_back(s, s.flags, title_for_switch(s), std::string(s.entry->name) + ": " + events.why,
                      "its display device failed");
        } else {
            switch_mode(s);
        }
        if (!s.stop.requested()) set_in_window_system(s, false);
    }

    bool title_pending = false, pointer_pending = false;
    std::string title;
    detail::PointerRequest pointer;
    {
        std::lock_guard guard(s.request_mutex);
        std::swap(title_pending, s.title_pending);
        std::swap(pointer_pending, s.pointer_pending);
        if (title_pending) title = s.title;
        if (pointer_pending) pointer = s.pointer;
        s.pointer = {};
    }
    if (title_pending) s.backend->set_title(title);
    if (pointer_pending) s.backend->set_pointer(pointer);
}

void attach_backend(ScreenState& s) {
    s.modal_cycle = [&s] {
        std::lock_guard lock(display_mutex());
        present_changed_rows(s);
        return !s.stop.requested();
    };
    s.backend->set_modal_cycle(s.modal_cycle);
    s.backend->set_input(s.input);
}

// One cycle on the program's thread, outside any display lock the program
// holds, and never inside another (a back end's poll may call back).
bool run_inline_cycle(ScreenState& s) {
    if (t_lock_depth > 0 || s.in_cycle) return false;
    s.in_cycle = true;
    run_cycle(s);
    s.in_cycle = false;
    s.last_cycle = std::chrono::steady_clock::now();
    return true;
}

// The program's thread at a key read or a page switch: the cycle that is
// due, then the system's turn. While the program switches the visible page
// at least every 40 ms (it is drawing frames), its cycles run at the switches
// (run_switch_cycle) and a key read runs none: a turn given to the browser
// while the program waits for its next frame's time may outlast that time on
// a slow phone, where the browser draws in whichever turn comes after its
// display's refresh, and delay the frame. Keys still arrive at every frame.
void run_due_cycle() {
    if (!g_screen || !detail::update_cycles_inline()) return;
    ScreenState& s = *g_screen;
    const auto now = std::chrono::steady_clock::now();
    if (now - s.last_cycle < 10ms || now - s.last_switch < 40ms) return;
    if (run_inline_cycle(s)) detail::update_yield();
}

// The program's thread has just switched the visible page: the new page is
// shown at once, and the browser draws it in the turn that follows, while the
// program draws its next frame. At most one of these per 10 ms, so a program
// that switches back to back is shown no more often than by the update
// thread.
void run_switch_cycle() {
    if (!g_screen || !detail::update_cycles_inline()) return;
    ScreenState& s = *g_screen;
    const auto now = std::chrono::steady_clock::now();
    if (now - s.last_switch_cycle >= 10ms && run_inline_cycle(s)) {
        s.last_switch_cycle = now;
        detail::update_yield();
    }
    s.last_switch = now;
}

// A window-system library that gives up calls exit on the update thread;
// closing the screen from there would tear it down under the program's
// thread, which draws on. The process ends at once instead.
void exit_handler() {
    if (detail::on_update_thread()) detail::display_lost("the window system ended the program");
    screen_close();
}

}  // namespace

DisplayLock::DisplayLock() {
    if (t_lock_depth++ == 0) display_mutex().lock();
}

DisplayLock::~DisplayLock() {
    if (--t_lock_depth == 0) display_mutex().unlock();
}

Status screen_open(std::int32_t width, std::int32_t height, std::int32_t depth, std::int32_t page_count,
                   std::uint32_t flags, std::int32_t refresh) {
    if (width <= 0 || height <= 0 || !valid_depth(depth)) return Status::IllegalCall;
    if (depth == 24) depth = 32;
    page_count = std::max(page_count, 1);
    // Rows are addressed with 32-bit pitches; a page whose pitch cannot be one is refused.
    if (static_cast<std::int64_t>(width) * ((depth + 7) / 8) > INT32_MAX) return Status::IllegalCall;
    if (g_screen) screen_close();
    // Two threads in one window system at once is more than some window
    // libraries bear, so a new screen waits for no abandoned thread: it is
    // refused at once, and opens once that thread has ended.
    if (!detail::no_update_thread_left_behind()) {
        g_open_failure = "the last screen's window system has not given its display back yet";
        return Status::IllegalCall;
    }

    auto s = std::make_unique<ScreenState>();
    s->width = width;
    s->height = height;
    s->depth = depth;
    s->bpp = (depth + 7) / 8;
    s->pitch = width * s->bpp;
    s->page_count = page_count;
    const std::size_t page_bytes = static_cast<std::size_t>(s->pitch) * static_cast<std::size_t>(height);
    for (std::int32_t i = 0; i < page_count; ++i) {
        PageBuffer page(static_cast<std::uint8_t*>(::operator new(page_bytes, page_alignment, std::nothrow)));
        if (!page) {
            g_open_failure = "out of memory for the pages";
            return Status::IllegalCall;
        }
        s->pages.push_back(std::move(page));
    }
    s->row_changed.assign(static_cast<std::size_t>(height), 0);
    if (s->bpp != 4) s->staging.assign(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height), 0);
    // Fill before any back end shows a page.
    for (auto& page : s->pages) {
        if (s->bpp == 4) {
            for (std::int32_t y = 0; y < height; ++y) {
                detail::fill_span(page.get() + static_cast<std::size_t>(y) * s->pitch, 0xFF000000u, width, 4);
            }
        } else {
            std::memset(page.get(), 0, page_bytes);
        }
    }
    {
        std::lock_guard guard(s->request_mutex);
        s->title = current_title();
    }
    s->requested_backend = g_requested_backend;
    s->input.allow_switch((flags & screen_fixed_mode) == 0);

    std::string report;
    bool opened = false;
    for (int pass = 0; pass < 2 && !opened; ++pass) {
        const std::uint32_t pass_flags = pass == 0 ? flags : flags ^ screen_full_screen;
        for (const auto& entry : detail::backend_table()) {
            if (!backend_chosen(entry, flags, s->requested_backend)) continue;
            std::string why;
            if (detail::start_update_cycles(*s, entry, pass_flags, refresh, why)) {
                opened = true;
                break;
            }
            if (pass == 0) report += (report.empty() ? "" : "; ") + std::string(entry.name) + ": " + why;
        }
    }
    if (!opened) {
        g_open_failure = report.empty() ? "no display back end named \"" + g_requested_backend + "\"" : report;
        return Status::IllegalCall;
    }
    g_open_failure.clear();
    {
        std::lock_guard lock(display_mutex());
        resend_all_rows(*s);
    }
    g_screen = std::move(s);
    detail::draw_state_reset();
    if (!g_exit_handler_registered) {
        g_exit_handler_registered = true;
        std::atexit(exit_handler);
    }
    return Status::Ok;
}

void screen_request_backend(std::string_view name) { g_requested_backend = std::string(name); }

std::string screen_open_failure() { return g_open_failure; }

std::int32_t screen_set_pages(std::int32_t work, std::int32_t visible) {
    if (!g_screen) return -1;
    ScreenState& s = *g_screen;
    detail::DrawState& state = detail::draw_state();
    const std::int32_t previous = (state.work_page & 0xFF) | ((s.visible_page & 0xFF) << 8);
    if (work < 0 && visible < 0) work = visible = 0;
    if (work >= 0 && work < s.page_count) state.work_page = work;
    if (visible >= 0 && visible < s.page_count && visible != s.visible_page) {
        {
            DisplayLock lock;
            s.visible_page = visible;
            resend_all_rows(s);
        }
        run_switch_cycle();
    } else {
        run_due_cycle();
    }
    return previous;
}

DriverInfo screen_driver_name() {
    DriverInfo info;
    if (g_screen) {
        const ScreenState& s = *g_screen;
        info.width = s.width;
        info.height = s.height;
        info.depth = s.depth;
        info.bytes_per_pixel = s.bpp;
        info.pitch = s.pitch;
        DisplayLock lock;
        info.name = runtime::Text(s.entry->name);
        info.refresh_rate = s.refresh;
        return info;
    }
    for (const auto& entry : detail::backend_table()) {
        detail::DesktopInfo desktop;
        if (entry.desktop != nullptr && entry.desktop(desktop)) {
            info.width = desktop.width;
            info.height = desktop.height;
            info.depth = desktop.depth;
            info.refresh_rate = desktop.refresh;
            break;
        }
    }
    return info;
}

void set_window_title(std::string_view title) {
    g_title = std::string(title.substr(0, 127));
    g_title_set = true;
    if (!g_screen) return;
    std::lock_guard guard(g_screen->request_mutex);
    g_screen->title = g_title;
    g_screen->title_pending = true;
}

std::string window_title() { return current_title(); }

Status set_mouse_cursor(std::int32_t x, std::int32_t y, std::int32_t cursor, std::int32_t clip) {
    if (!g_screen) return Status::IllegalCall;
    ScreenState& s = *g_screen;
    DisplayLock lock;
    std::lock_guard guard(s.request_mutex);
    if (x >= 0) {
        s.pointer.move = true;
        s.pointer.x = std::min(x, s.width - 1);
        s.pointer.y = std::clamp(y, 0, s.height - 1);
    }
    if (cursor >= 0) s.pointer.cursor = cursor;
    if (clip >= 0) s.pointer.clip = clip;
    s.pointer_pending = true;
    return Status::Ok;
}

std::int32_t key_down(std::int32_t scan_code) {
    if (!g_screen || scan_code < 0 || scan_code > 127) return 0;
    run_due_cycle();
    DisplayLock lock;
    return g_screen->keys[scan_code] != 0 ? -1 : 0;
}

void screen_close() {
    if (!g_screen) return;
    std::unique_ptr<ScreenState> s = std::move(g_screen);
    s->stop.request();
    detail::stop_update_cycles(std::move(s));
}

namespace detail {

void display_lost(std::string_view why) {
    // The first thread to get here ends the process; any other waits for that.
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set()) {
        for (;;) std::this_thread::sleep_for(1s);
    }
    report_failure(std::string(runtime::runtime_program_name()) + ": the display went away (" + std::string(why) +
                   ")");
    std::_Exit(1);
}

bool screen_is_open() { return g_screen != nullptr; }

void close_waits_replace(CloseWaits waits) { g_close_waits = waits; }

bool screen_open_backend(Backend& backend, const ScreenState& s, std::uint32_t flags, std::int32_t refresh,
                         const std::string& title, std::string& why, std::int32_t& got) {
    return open_backend(backend, s, flags, refresh, title, why, got);
}

void screen_attach_backend(ScreenState& s) { attach_backend(s); }

void screen_run_cycle(ScreenState& s) { run_cycle(s); }

void screen_set_in_window_system(ScreenState& s, bool in) { set_in_window_system(s, in); }

std::string screen_title_now() { return current_title(); }

void screen_say(const std::string& what) { say(what); }

const CloseWaits& screen_close_waits() { return g_close_waits; }

bool run_update_cycle_now() { return g_screen && detail::update_cycles_inline() && run_inline_cycle(*g_screen); }

std::int32_t screen_bytes_per_pixel() { return g_screen ? g_screen->bpp : 0; }

std::optional<Surface> screen_page_surface(std::int32_t page) {
    if (!g_screen || page < 0 || page >= g_screen->page_count) return std::nullopt;
    const ScreenState& s = *g_screen;
    return Surface{s.pages[static_cast<std::size_t>(page)].get(), s.width, s.height, s.pitch, s.bpp, page};
}

void mark_rows_changed(const Surface& target, std::int32_t first, std::int32_t last) {
    if (!g_screen || target.page < 0 || target.page != g_screen->visible_page) return;
    first = std::max(first, 0);
    last = std::min(last, g_screen->height - 1);
    for (std::int32_t y = first; y <= last; ++y) g_screen->row_changed[static_cast<std::size_t>(y)] = 1;
}

std::int32_t screen_visible_page() { return g_screen ? g_screen->visible_page : -1; }

std::array<std::array<std::uint8_t, 3>, 256>& palette_table() {
    static std::array<std::array<std::uint8_t, 3>, 256> none{};
    return g_screen ? g_screen->palette : none;
}

}  // namespace detail
}  // namespace gfx
