// Internal: the update thread's pause between two cycles, the one place of
// the screen that needs the operating system's own timers; one
// implementation per system with an update thread, in
// platform/<os>/update_wait.cpp (the browser's build has none: UpdateStop
// alone serves it).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace gfx::detail {

// The request that ends an update thread: made once, from any thread, and
// seen by the thread's waits (at once where the platform's wait can be
// woken, else at the end of the current wait).
class UpdateStop {
public:
    void request() {
        {
            std::lock_guard guard(mutex_);
            requested_.store(true);
        }
        woken_.notify_all();
    }
    bool requested() const { return requested_.load(); }

    // Waits up to `period` or until the request; false once it was made.
    bool wait_for(std::chrono::milliseconds period) {
        std::unique_lock hold(mutex_);
        woken_.wait_for(hold, period, [this] { return requested_.load(); });
        return !requested_.load();
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    std::atomic<bool> requested_{false};
};

// Made on the update thread once its back end has the display and kept
// until the thread ends. While it exists, waits are as precise as the
// platform allows (about a millisecond: the platform's timer resolution is
// raised where its default tick is coarser).
class UpdateWait {
public:
    explicit UpdateWait(UpdateStop& stop);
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
