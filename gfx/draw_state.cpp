/*
 * Holds one drawing state per thread; a reset touches only the caller's.
 */
#include "gfx/draw_state.hpp"

namespace gfx::detail {

DrawState& draw_state() {
    thread_local DrawState state;
    return state;
}

void draw_state_reset() { draw_state() = DrawState{}; }

}  // namespace gfx::detail
