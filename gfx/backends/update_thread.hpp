// Internal: what the platform does for the screen's update thread.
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
