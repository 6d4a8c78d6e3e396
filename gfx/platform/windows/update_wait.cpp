#include "gfx/platform/update_wait.hpp"

#include <windows.h>
#include <timeapi.h>

namespace gfx::detail {
namespace {

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which older MinGW-w64 headers lack.
constexpr DWORD high_resolution_timer = 0x00000002;

}  // namespace

// The wait is a waitable timer, not the stop request's condition variable:
// the timer keeps the 10 ms near 10 ms where the default timer tick is
// 15.6 ms. A stop is seen at the end of the current wait, at most one period
// later.
struct UpdateWait::State {
    explicit State(UpdateStop& request) : stop(request) {}
    UpdateStop& stop;
    HANDLE timer = nullptr;
    bool period_raised = false;
};

UpdateWait::UpdateWait(UpdateStop& stop) : state_(std::make_unique<State>(stop)) {
    State& s = *state_;
    // High resolution where the system has it (Windows 10 1803 and later);
    // elsewhere a plain timer, whose precision timeBeginPeriod raises.
    s.timer = CreateWaitableTimerExW(nullptr, nullptr, high_resolution_timer, TIMER_ALL_ACCESS);
    if (s.timer == nullptr) s.timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    s.period_raised = timeBeginPeriod(1) == TIMERR_NOERROR;
}

UpdateWait::~UpdateWait() {
    if (state_->period_raised) timeEndPeriod(1);
    if (state_->timer != nullptr) CloseHandle(state_->timer);
}

bool UpdateWait::sleep(std::chrono::milliseconds period) {
    State& s = *state_;
    if (s.stop.requested()) return false;
    // A due time in 100 ns steps; negative means relative to now.
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(period.count()) * 10000;
    if (s.timer != nullptr && SetWaitableTimer(s.timer, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(s.timer, INFINITE);
    } else {
        Sleep(static_cast<DWORD>(period.count()));
    }
    return !s.stop.requested();
}

}  // namespace gfx::detail
