#include "gfx/platform/update_thread.hpp"

extern "C" void gfx_web_yield();

namespace gfx::detail {

// A page served without the cross-origin isolation headers has no shared
// memory, so no threads: the update cycles run on the program's thread.
bool update_cycles_inline() { return true; }

void update_yield() { gfx_web_yield(); }

}  // namespace gfx::detail
