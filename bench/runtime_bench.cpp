/*
 * Times two calls made without any drawing: reading the clock and changing the screen's pages.
 */
#include <benchmark/benchmark.h>

#include "bench/headless_screen.hpp"
#include "gfx/screen.hpp"
#include "runtime/clock.hpp"

namespace {

void BM_clock_seconds(benchmark::State& state) {
    runtime::clock_seconds();  // the source is chosen on the first call
    for (auto _ : state) benchmark::DoNotOptimize(runtime::clock_seconds());
}
BENCHMARK(BM_clock_seconds);

void BM_screen_set_pages(benchmark::State& state) {
    bench_support::HeadlessScreen screen;
    if (!screen.ok) return state.SkipWithError("no Headless screen");
    int page = 0;
    // The arguments alternate between (0, 1) and (1, 0), so after the first iteration each call
    // changes both pages.
    for (auto _ : state) {
        benchmark::DoNotOptimize(gfx::screen_set_pages(page, 1 - page));
        page = 1 - page;
    }
}
BENCHMARK(BM_screen_set_pages);

}  // namespace
