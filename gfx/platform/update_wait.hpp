// Internal: the update thread's pause between two cycles, the one place of
// the screen that needs the operating system's own timers; one
// implementation per system, in platform/<os>/update_wait.cpp.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

namespace gfx::detail {

// Made on the update thread once its back end has the display and kept
// until the thread ends. While it exists, waits are as precise as the
// platform allows (about a millisecond: the platform's timer resolution is
// raised where its default tick is coarser).
class UpdateWait {
public:
    explicit UpdateWait(std::stop_token stop);
    ~UpdateWait();
    UpdateWait(const UpdateWait&) = delete;
    UpdateWait& operator=(const UpdateWait&) = delete;

    // Sleeps about `period`, or less when a stop is requested meanwhile.
    // False once a stop has been requested.
    bool sleep(std::chrono::milliseconds period);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace gfx::detail
