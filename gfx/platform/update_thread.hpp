// Internal: what the operating system does for the screen's update cycles:
// whether they get a thread of their own, its name and priority, and, where
// they do not, how the program's thread hands the system its turn. One
// implementation per system, in platform/<os>/update_thread.cpp; the wait
// between cycles is update_wait.hpp, the failure report gfx/report.hpp.
#pragma once

namespace gfx::detail {

// The thread's name in the system's tools ("gfx update").
inline constexpr const char* update_thread_name = "gfx update";

// False where the screen runs its update cycles on a thread of its own (the
// desktops). True where the program's thread is the only one (the browser
// without shared memory): the cycles then run on the program's thread, at
// its key reads and page switches, and each is followed by update_yield;
// every Backend member is called on the program's thread, and a control
// that waits for a cycle must run one instead (run_update_cycle_now). The
// same answer on every call; any thread.
bool update_cycles_inline();

// Called first on the update thread: names it and raises its scheduling
// priority above the program's, so a program that draws flat out (a loop
// that polls the clock without sleeping) never starves the display. Where
// the system refuses the raise, the thread runs on at the program's own
// priority, silently. Only where !update_cycles_inline(); the browser's
// build has none.
void update_thread_started();

// Where update_cycles_inline(): gives the system's own event
// loop its turn (the browser shows what was presented and delivers key
// events meanwhile) and returns when the program may go on. Where the run
// cannot be suspended (no event loop to return to, as under node), returns
// at once. Program's thread; never while holding the display lock.
void update_yield();

}  // namespace gfx::detail
