// The "Canvas" display back end: the browser's 2D canvas on the page that
// runs the program (the WebAssembly build). The page gives it the canvas
// (Module.canvas) inside an element of the page's own, which is what takes
// the full screen; canvas.js is the browser side.
//
// The page is shown as large as fits that element (the screen in full
// screen), centred, black around it, nearest-neighbour: by a whole factor of
// device pixels where one fills most of the room (Scaling::WholeWhereItFills),
// otherwise by the fraction that fills it (a phone's screen).
// Keys come from KeyboardEvent.code (scan_codes.hpp); the browser keeps its
// own actions for Ctrl and Meta combinations and the function keys, and
// loses those of every other key the table knows. Alt+Enter asks for full
// screen and back (a hosting page may send the same keys from controls of
// its own, for touch screens). The browser grants full screen only after a person's key press
// or tap, so a screen opened full screen at page load opens in the page;
// when the person leaves full screen by the browser's own means (or a switch
// of tabs does), the program's mode follows, with or without the focus.
// Losing the focus lets go of every held key.
//
// canvas.js also offers the hosting page Module.canvasPresents (frames drawn)
// and Module.canvasRunEnded() (the run ended without closing the screen).
//
// Every member runs on the program's thread (the browser build has no update
// thread; see update_cycles_inline).
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/backends/backend.hpp"

namespace gfx::detail {

std::unique_ptr<Backend> make_canvas_backend();
bool canvas_desktop_info(DesktopInfo& info);

// One row of the page as the canvas takes it: `width` pixels from `in`
// (0xAARRGGBB words, so B, G, R, A bytes) to `out` as R, G, B, 255 bytes.
// Either may start at any byte; nothing for width <= 0; the rows must not
// overlap.
void canvas_rgba_row(const std::uint8_t* in, std::uint8_t* out, std::int32_t width);

}  // namespace gfx::detail
