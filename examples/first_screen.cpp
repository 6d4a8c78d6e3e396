// A first program on the graphics layer: opens a 640 x 480 window with two
// pages, draws each frame into the page that is not shown (primitives, a
// picture blitted in two blend modes, text in the built-in font), then shows
// it, until Escape is pressed.
//
//   first_screen [PICTURE.bmp]      (default: kelvorn.bmp in the working directory)
//
// Exit status 0 after Escape; 1 when no display can be opened.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "gfx/blit.hpp"
#include "gfx/bmp.hpp"
#include "gfx/image.hpp"
#include "gfx/primitives.hpp"
#include "gfx/screen.hpp"
#include "gfx/text.hpp"
#include "runtime/start.hpp"

int main(int argc, char** argv) {
    // First of all: fixes the rounding mode and records the program's name,
    // which is the window title until set_window_title changes it.
    runtime::runtime_start(argc, argv);

    // 640 x 480, 32-bit colour, two pages, in a window (flags 0; pass
    // gfx::screen_full_screen for the whole display), any refresh rate. The
    // layer tries its display back ends in turn and says why each failed.
    if (gfx::screen_open(640, 480, 32, 2, 0, 0) != gfx::Status::Ok) {
        std::fprintf(stderr, "first_screen: no display (%s)\n", gfx::screen_open_failure().c_str());
        return 1;
    }
    gfx::set_window_title("first_screen: Escape leaves");

    // An Image to load the picture into. Loading re-forms it to the picture's
    // own size; a picture that cannot be read leaves it as created, filled
    // with the transparent key (magenta), which a Transparent blit skips.
    gfx::Image* picture = gfx::image_create(1, 1, 0, 0, gfx::flag_no_colour);
    const char* file = argc > 1 ? argv[1] : "kelvorn.bmp";
    if (gfx::image_load_bmp(file, picture) != gfx::Status::Ok) {
        std::fprintf(stderr, "first_screen: cannot load %s\n", file);
    }
    const gfx::ImageSize size = gfx::image_size(*picture).value_or(gfx::ImageSize{1, 1});

    // nullptr as a drawing target means the screen's work page: the page we
    // draw into. The other page is on the display meanwhile.
    gfx::Image* const work_page = nullptr;
    std::int32_t page = 0;
    for (int frame = 0; gfx::key_down(gfx::key_escape) != -1; ++frame) {
        // Draw into `page`, show the other one (the frame drawn last time).
        gfx::screen_set_pages(page, 1 - page);

        // Primitives: colours are 0xAARRGGBB; boxes and lines include both
        // corners. A dark blue background, a frame around it, a diagonal.
        gfx::fill_box(work_page, 0, 0, 639, 479, 0xFF10204Fu, gfx::style_solid, 0);
        gfx::draw_box(work_page, 8, 8, 631, 471, 0xFFFFD700u, gfx::style_solid, 0);
        gfx::draw_line(work_page, 16, 464, 623, 300, 0xFF40FF40u, 0xF0F0, 0);  // dashed: the style's bit pattern
        for (int i = 0; i < 16; ++i) {
            const float x = 40.0f + 36.0f * static_cast<float>(i);
            gfx::fill_box(work_page, x, 420, x + 27, 447, 0xFF000000u | static_cast<gfx::Color>(i * 0x101010), gfx::style_solid, 0);
        }

        // The picture twice: Transparent copies every pixel but the magenta
        // key (its alpha argument is not used); Blend mixes it in at alpha 96
        // of 255, here sliding sideways.
        gfx::blit(work_page, 0, 60, picture, gfx::whole_source, gfx::whole_source, gfx::whole_source,
                  gfx::whole_source, gfx::coord_absolute, gfx::BlitMode::Transparent, 0);
        const float slide = 40.0f * std::sin(static_cast<float>(frame) * 0.05f);
        gfx::blit(work_page, slide, 60.0f + static_cast<float>(size.height) / 2, picture, gfx::whole_source,
                  gfx::whole_source, gfx::whole_source, gfx::whole_source, gfx::coord_absolute, gfx::BlitMode::Blend, 96);

        // Text in the built-in 8 x 8 font (font nullptr): set bits are drawn in
        // the colour, the rest of each cell is left as it is.
        gfx::draw_text(work_page, 24, 24, gfx::coord_absolute, "Hello from the graphics layer. Escape leaves.",
                       0xFFFFFFFFu, nullptr, gfx::BlitMode::Transparent);

        // The other page becomes the work page; the next screen_set_pages shows this one.
        page = 1 - page;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    gfx::image_destroy(picture);
    // The screen closes by itself when the program ends.
    return 0;
}
