#include "gfx/screen_state.hpp"

#include <chrono>
#include <memory>
#include <string>


namespace gfx::detail {

// Without an update thread the back end opens on the program's thread, and
// its cycles run there too, at most one every 10 ms, each followed by the
// platform's yield.
bool start_update_cycles(ScreenState& s, const BackendEntry& entry, std::uint32_t flags, std::int32_t refresh,
                         std::string& why) {
    s.backend = entry.make();
    s.entry = &entry;
    screen_attach_backend(s);
    std::int32_t got = 0;
    if (screen_open_backend(*s.backend, s, flags, refresh, screen_title_now(), why, got)) {
        s.flags = flags;
        s.refresh = got;
        s.last_cycle = std::chrono::steady_clock::now();
        return true;
    }
    if (why.empty()) why = "could not open";
    s.backend.reset();
    s.entry = nullptr;
    return false;
}

// The back end was only ever used on this thread, between its cycles.
void stop_update_cycles(std::unique_ptr<ScreenState> s) { s->backend->close(); }

bool no_update_thread_left_behind() { return true; }

bool on_update_thread() { return false; }

}  // namespace gfx::detail
