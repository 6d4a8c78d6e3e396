// Internal: what the operating system does for the screen's update thread:
// its name and priority. One implementation per system, in
// platform/<os>/update_thread.cpp; the wait between cycles is update_wait.hpp,
// the failure report gfx/report.hpp.
#pragma once

namespace gfx::detail {

// The thread's name in the system's tools ("gfx update").
inline constexpr const char* update_thread_name = "gfx update";

// Called first on the update thread: names it and raises its scheduling
// priority above the program's, so a program that draws flat out (the demo
// loop polls the clock without sleeping) never starves the display. Where
// the system refuses the raise, the thread runs on at the program's own
// priority, silently.
void update_thread_started();

}  // namespace gfx::detail
