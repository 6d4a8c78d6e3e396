// Internal: the calling thread's drawing state, the one home of its work
// page, last point and default colours. The screen sets the work page
// (screen_set_pages) and resets the state when it opens; the drawing
// operations read it through the current target (target.hpp).
#pragma once

#include <cstdint>

#include "gfx/types.hpp"

namespace gfx::detail {

struct DrawState {
    std::int32_t work_page = 0;
    float last_x = 0.0f, last_y = 0.0f;  // base of relative coordinates
    Color foreground = 0xFFFFFFFFu;
    Color background = 0xFF000000u;
};

// The calling thread's state, made at its first use.
DrawState& draw_state();
// Back to a fresh screen: work page 0, default colours, last point (0, 0).
void draw_state_reset();

}  // namespace gfx::detail
