#include "gfx/platform/update_wait.hpp"

#include <condition_variable>
#include <mutex>

namespace gfx::detail {

struct UpdateWait::State {
    std::stop_token stop;
    std::mutex mutex;
    std::condition_variable_any sleeper;
};

UpdateWait::UpdateWait(std::stop_token stop) : state_(std::make_unique<State>()) { state_->stop = std::move(stop); }

UpdateWait::~UpdateWait() = default;

bool UpdateWait::sleep(std::chrono::milliseconds period) {
    std::unique_lock hold(state_->mutex);
    // Nothing ever notifies the predicate; only a stop request ends the wait early.
    state_->sleeper.wait_for(hold, state_->stop, period, [] { return false; });
    return !state_->stop.stop_requested();
}

}  // namespace gfx::detail
