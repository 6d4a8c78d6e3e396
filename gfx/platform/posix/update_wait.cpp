#include "gfx/platform/update_wait.hpp"

namespace gfx::detail {

// A condition variable's timed wait is as precise as the system's timers
// here, and the stop request wakes it at once.
struct UpdateWait::State {
    UpdateStop& stop;
};

UpdateWait::UpdateWait(UpdateStop& stop) : state_(std::make_unique<State>(State{stop})) {}

UpdateWait::~UpdateWait() = default;

bool UpdateWait::sleep(std::chrono::milliseconds period) { return state_->stop.wait_for(period); }

}  // namespace gfx::detail
