#include "gfx/platform/update_thread.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace gfx::detail {

bool update_cycles_inline() { return false; }

void update_yield() {}

void update_thread_started() {
    pthread_setname_np(pthread_self(), update_thread_name);
    // On Linux a nice value belongs to the thread. A process without the
    // right to lower it (an unprivileged one with no RLIMIT_NICE allowance)
    // is refused; take the largest step it is granted, up to five.
    const pid_t self = gettid();
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    for (int step = 5; step >= 1; --step) {
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(self), nice - step) == 0) return;
    }
}

}  // namespace gfx::detail
