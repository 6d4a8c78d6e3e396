#include "gfx/platform/update_thread.hpp"

#include <windows.h>

namespace gfx::detail {

bool update_cycles_inline() { return false; }

void update_yield() {}

void update_thread_started() {
    // Above the program's threads, so a busy program does not delay what the
    // display shows. Naming the thread needs a newer system than the
    // program asks for; the debugger shows its start routine instead.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
}

}  // namespace gfx::detail
