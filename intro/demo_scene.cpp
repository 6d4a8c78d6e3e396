/*
 * Sets up the demo's state, then redraws it on two alternating pages until Escape. Setup paints
 * the raster bar and places the stars; the run loop polls the key and the clock and lets a frame
 * through at least 0.03 s after the last. A frame moves everything, then draws from back to front.
 * The bar's position also sets the scroller's height, so the two move together. Setup needs an
 * open screen and created images.
 */
#include "intro/demo_scene.hpp"

#include <algorithm>
#include <cmath>

#include "gfx/blit.hpp"
#include "gfx/primitives.hpp"
#include "gfx/screen.hpp"
#include "gfx/text.hpp"
#include "intro/credits.hpp"
#include "runtime/clock.hpp"
#include "runtime/random.hpp"
#include "runtime/start.hpp"

namespace intro {
namespace {

constexpr gfx::Color status_green = 0xFF00FF00u;

// Rounds to nearest, so both ends can come out: random_pick(10, 10) gives 10 to 20 and
// random_pick(480) gives 0 to 480. Each call takes one number from the generator.
std::int32_t random_pick(double scale, double offset = 0.0) {
    return runtime::round_even(runtime::random_unit(1.0f) * scale + offset);
}

void respawn_fields(Star& star) {
    star.y = random_pick(480);
    star.length = 100;
    star.speed = random_pick(10, 10);
}

void status_text(float x, float y, const runtime::Text& line) {
    gfx::draw_text(nullptr, x, y, gfx::coord_absolute, line.view(), status_green, nullptr, gfx::BlitMode::Transparent);
}

}  // namespace

void demo_scene_frame(DemoScene& scene, const DemoImages& images, const gfx::Image* font_image) {
    gfx::screen_set_pages(scene.page, 1 - scene.page);

    scene.bg_x += scene.bg_dx;
    scene.bg_y += scene.bg_dy;
    // The steps are 1 and the start is 51, so these equality tests cannot be jumped over. x stays
    // within 15 to 160 and y within 15 to 120, where the 801 x 601 picture still covers the
    // screen: -160 + 801 = 641 and -120 + 601 = 481.
    if (scene.bg_x == 160 || scene.bg_x == 15) scene.bg_dx = -scene.bg_dx;
    if (scene.bg_y == 120 || scene.bg_y == 15) scene.bg_dy = -scene.bg_dy;
    gfx::blit_whole(nullptr, 0, static_cast<float>(scene.bg_y - 120), images.background_picture, gfx::BlitMode::Copy,
                    -1);
    gfx::blit_whole(nullptr, static_cast<float>(-scene.bg_x), static_cast<float>(-scene.bg_y),
                    images.background_picture, gfx::BlitMode::Add, 255);

    for (std::size_t i = 0; i < scene.stars.size(); ++i) {
        Star& star = scene.stars[i];
        star.x -= star.speed;
        // Later stars are brighter: index 0 gives green 50 and index 50 gives 250, still within 8
        // bits.
        const gfx::Color green = 0xFF000000u | (static_cast<gfx::Color>(4 * i + 50) << 8);
        gfx::draw_line(nullptr, static_cast<float>(star.x), static_cast<float>(star.y),
                       static_cast<float>(star.x + star.length), static_cast<float>(star.y), green, gfx::style_solid, 0);
        // Still drawn in this frame, wholly off the screen; first seen again at 640 - speed.
        if (star.x < -star.length) {
            star.x = 640;
            respawn_fields(star);
        }
    }

    scene.bar_y += scene.bar_dy;
    gfx::blit_whole(nullptr, 0, static_cast<float>(scene.bar_y), images.raster_bar, gfx::BlitMode::Alpha, -1);
    gfx::blit_whole(nullptr, 0, 120, images.logo_picture, gfx::BlitMode::Add, 255);
    // Moving by 3 from 140, the bar turns at 281 and at 119. The next step is back inside the
    // limits, so it cannot flip twice in a row.
    if (scene.bar_y >= 280 || scene.bar_y <= 120) scene.bar_dy = -scene.bar_dy;
    gfx::blit_whole(nullptr, 160, 60, images.logo2_picture, gfx::BlitMode::Add, 255);
    gfx::blit_whole(nullptr, 0, 404, images.raster_bar, gfx::BlitMode::Alpha, -1);

    status_text(1, 1, runtime::text_concat("Driver: ", scene.driver_name));

    scene.scroll_x -= 3;
    const double height = scroller_height(scene.bar_y);
    gfx::draw_text(nullptr, static_cast<float>(scene.scroll_x), static_cast<float>(height), gfx::coord_absolute,
                   scene.scroll_text.view(), 0, font_image, gfx::BlitMode::Transparent);
    // The font header makes each character 8 pixels wide, so the 277 characters have left the
    // screen at -2216, 952 frames after 640.
    if (scene.scroll_x <= -8 * runtime::text_length(scene.scroll_text)) scene.scroll_x = 640;

    scene.frame_count += 1;
    // The value shown is the number of frames in the last interval of a second or more, and 0
    // until the first one ends.
    if (runtime::clock_seconds() >= scene.fps_time + 1.0) {
        scene.fps_time = runtime::clock_seconds();
        scene.fps_value = scene.frame_count;
        scene.frame_count = 0;
    }
    status_text(0, 10, runtime::text_concat("FPS: ", runtime::int_to_text(scene.fps_value)));

    scene.page = 1 - scene.page;
}

double scroller_height(std::int32_t bar_y) { return 422.0 + 15.0 * std::sin(bar_y * 3.14 / 180.0); }

std::uint32_t raster_bar_alpha(std::int32_t row) {
    // Row 3 gives 25.5, which rounds to 26; row 30 gives 255, the most the alpha byte can hold.
    return static_cast<std::uint32_t>(runtime::round_even(8.5 * std::min(row, 60 - row)));
}

DemoScene demo_scene_setup(const DemoImages& images) {
    DemoScene scene;
    for (std::int32_t y = 0; y <= 30; ++y) {
        const gfx::Color colour = (raster_bar_alpha(y) << 24) | 0x0000FF00u;
        gfx::draw_line(images.raster_bar, 0, static_cast<float>(y), 640, static_cast<float>(y), colour, gfx::style_solid, 0);
        gfx::draw_line(images.raster_bar, 0, static_cast<float>(60 - y), 640, static_cast<float>(60 - y), colour,
                       gfx::style_solid, 0);
    }
    for (Star& star : scene.stars) {
        star.x = random_pick(640);
        star.y = random_pick(480);
        star.speed = random_pick(10, 10);
        star.length = 100;
    }
    scene.scroll_text = runtime::Text(scroll_text);
    scene.driver_name = gfx::screen_driver_name().name;
    scene.fps_time = runtime::clock_seconds();
    scene.frame_time = runtime::clock_seconds();
    return scene;
}

void demo_scene_run(DemoScene& scene, const DemoImages& images, const gfx::Image* font_image,
                    bool escape_still_down) {
    for (;;) {
        const bool escape = gfx::key_down(gfx::key_escape) == -1;
        // The press that skipped the boot phase is still down a few
        // milliseconds later, when the demo first looks: it skipped, and
        // only a press after its release ends the demo.
        if (!escape) escape_still_down = false;
        if (escape && !escape_still_down) return;
        // Polls without sleeping: the pace comes from the clock alone.
        if (runtime::clock_seconds() < scene.frame_time + 0.03) continue;
        // Taken from the clock, not by adding 0.03 to the old mark, so after a slow frame the loop
        // does not rush to catch up.
        scene.frame_time = runtime::clock_seconds();
        demo_scene_frame(scene, images, font_image);
    }
}

void demo_scene_release(DemoScene& scene) {
    scene.driver_name = {};
    scene.scroll_text = {};
}

}  // namespace intro
