// Polling for a state a test cannot be told about (a window system's, another
// process's, the update thread's). Builds for every test program, MinGW's
// included: the standard library only.
#pragma once

#include <chrono>
#include <thread>

namespace test_support {

// Calls done() until it returns true or `limit` has passed, sleeping `poll`
// between calls; true when done() held. done() is called once more at the
// end of `limit`, so a state reached during the last sleep counts. Choose
// `poll` by what done() costs: a property read may poll often, a screenshot
// of the whole screen less so, or the polling itself slows what is watched.
template <class Done>
bool wait_until(const Done& done, std::chrono::steady_clock::duration limit = std::chrono::seconds(4),
                std::chrono::steady_clock::duration poll = std::chrono::microseconds(200)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(poll);
    }
    return done();
}

}  // namespace test_support
