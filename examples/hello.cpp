// The smallest complete program on the graphics layer: it opens a screen,
// draws one frame into the page that is not shown, shows it, waits for
// Escape and closes the screen.
#include <chrono>
#include <thread>

#include "gfx/primitives.hpp"
#include "gfx/screen.hpp"
#include "gfx/text.hpp"
#include "runtime/start.hpp"

int main(int argc, char** argv) {
    runtime::runtime_start(argc, argv);
    if (gfx::screen_open(640, 480, 32, 2, 0, 0) != gfx::Status::Ok) return 1;  // a window with two pages

    gfx::screen_set_pages(1, 0);  // draw into page 1 while page 0 is shown
    gfx::fill_box(nullptr, 0, 0, 639, 479, 0xFF10204Fu, gfx::style_solid, 0);
    gfx::draw_text(nullptr, 8, 8, gfx::coord_absolute, "Hello. Escape leaves.", 0xFFFFFFFFu, nullptr,
                   gfx::BlitMode::Transparent);
    gfx::screen_set_pages(0, 1);  // show page 1

    while (gfx::key_down(gfx::key_escape) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gfx::screen_close();
    return 0;
}
