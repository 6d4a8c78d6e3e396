/*
 * Times flood fills, lines and boxes and reports each as time per pixel. Every benchmark opens its
 * own screen, skips with an error if that fails, and redraws one shape in a colour that changes by
 * iteration. The flood fills work on an image set up before the timed loop, the others draw on the
 * screen itself. The pixel count given after each loop is worked out by hand and must follow the
 * coordinates.
 */
#include <benchmark/benchmark.h>

#include <cstdint>

#include "gfx/image.hpp"
#include "gfx/primitives.hpp"
#include "gfx/screen.hpp"
#include "bench/headless_screen.hpp"

namespace {

using bench_support::HeadlessScreen;

constexpr gfx::Color light_blue = 0xFF7F7FD7u;
constexpr gfx::Color dark_blue = 0xFF32327Fu;

// Time per pixel written (shown in ns), from the pixels of one iteration.
void count_pixels(benchmark::State& state, std::int64_t pixels_per_iteration) {
    state.SetItemsProcessed(state.iterations() * pixels_per_iteration);
    // The flags multiply by the iterations, divide by the time and invert: 640 pixels in 1280 ns
    // show as 2 ns.
    state.counters["per_pixel"] =
        benchmark::Counter(static_cast<double>(pixels_per_iteration),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The multiplier is odd, so 2^24 successive values of i give distinct opaque colours, starting
// from black at 0.
gfx::Color flash(std::int64_t i) { return 0xFF000000u | static_cast<gfx::Color>((i * 0x9E3779B1u) & 0xFFFFFF); }

void BM_flood_fill_boot_ring(benchmark::State& state) {
    HeadlessScreen screen;
    if (!screen.ok) return state.SkipWithError("no Headless screen");
    gfx::Image* canvas = gfx::image_create(641, 481, 0, 0, gfx::flag_no_colour);
    gfx::fill_box(canvas, 20, 20, 420, 322, light_blue, 0xFFFF, 0);
    gfx::draw_box(canvas, 20, 20, 420, 322, dark_blue, 0xFFFF, 0);
    gfx::fill_box(canvas, 60, 60, 380, 282, dark_blue, 0xFFFF, 0);
    std::int64_t i = 0;
    for (auto _ : state) gfx::flood_fill(canvas, 21, 21, flash(i++), dark_blue, "", 0, 4);
    // Corners are inclusive: inside the outline lie columns 21..419 (399) and rows 21..321. The
    // inner box takes rows 60..282 (223), leaving bands of 39 above, below and on either side:
    // 48516 pixels.
    count_pixels(state, 2 * 399 * 39 + 2 * 39 * 223);
    gfx::image_destroy(canvas);
}
BENCHMARK(BM_flood_fill_boot_ring);

void BM_flood_fill_whole_area(benchmark::State& state) {
    HeadlessScreen screen;
    if (!screen.ok) return state.SkipWithError("no Headless screen");
    gfx::Image* canvas = gfx::image_create(640, 480, 0, 0, gfx::flag_no_colour);
    std::int64_t i = 0;
    for (auto _ : state) gfx::flood_fill(canvas, 320, 240, flash(i++), dark_blue, "", 0, 0);
    count_pixels(state, 640 * 480);
    gfx::image_destroy(canvas);
}
BENCHMARK(BM_flood_fill_whole_area);

// Onto the screen's visible page, so the lock and the row flags are paid too.
void BM_draw_line_sloped(benchmark::State& state) {
    HeadlessScreen screen;
    if (!screen.ok) return state.SkipWithError("no Headless screen");
    std::int64_t i = 0;
    for (auto _ : state) gfx::draw_line(nullptr, 0, 0, 639, 479, flash(i++), 0xFFFF, 0);
    // One pixel per column, the longer axis: 640 columns against 480 rows.
    count_pixels(state, 640);
}
BENCHMARK(BM_draw_line_sloped);

void BM_draw_line_horizontal(benchmark::State& state) {
    HeadlessScreen screen;
    if (!screen.ok) return state.SkipWithError("no Headless screen");
    std::int64_t i = 0;
    for (auto _ : state) gfx::draw_line(nullptr, 0, 240, 639, 240, flash(i++), 0xFFFF, 0);
    count_pixels(state, 640);
}
BENCHMARK(BM_draw_line_horizontal);

void BM_draw_line_horizontal_styled(benchmark::State& state) {
    HeadlessScreen screen;
    if (!screen.ok) return state.SkipWithError("no Headless screen");
    std::int64_t i = 0;
    for (auto _ : state) gfx::draw_line(nullptr, 639, 240, 0, 240, flash(i++), 0xF0F0, 0);
    // Counts the line's full length, whatever bits the style sets.
    count_pixels(state, 640);
}
BENCHMARK(BM_draw_line_horizontal_styled);

void BM_fill_box_whole_screen(benchmark::State& state) {
    HeadlessScreen screen;
    if (!screen.ok) return state.SkipWithError("no Headless screen");
    std::int64_t i = 0;
    for (auto _ : state) gfx::fill_box(nullptr, 0, 0, 639, 479, flash(i++), 0xFFFF, 0);
    count_pixels(state, 640 * 480);
}
BENCHMARK(BM_fill_box_whole_screen);

}  // namespace
