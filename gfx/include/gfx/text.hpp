// One line of text in the built-in 8 x 8 font or in a Font image.
//
//   gfx::draw_text(nullptr, 8, 8, gfx::coord_absolute, "SCORE 100", 0xFFFFFFFFu,
//                  nullptr, gfx::BlitMode::Transparent);  // built-in font: `mode` unused
//
// A Font image is an Image of either header form whose pixel data begins
// with a font header, at the left end of pixel row 0:
//   byte 0      version, must be 0
//   byte 1      first character code
//   byte 2      last character code (the two are exchanged when first > last)
//   byte 3 + i  width in pixels of character first + i
// Pixel rows 1 to H - 1 (H the Image's height) hold the glyphs side by side
// from column 0 in character order with no gap; every glyph is h = H - 1 rows
// high. Row 0 is never drawn.
#pragma once

#include <cstdint>
#include <string_view>

#include "gfx/image.hpp"
#include "gfx/types.hpp"

namespace gfx {

// Draws `text` (bytes taken as codes 0..255, no line breaks: 10 and 13 are
// characters like any other) onto `target`, nullptr being the screen's work
// page, with the top-left of its first cell at (x, y). The coordinate mode of
// `flags` bits 0-2 applies to the one point (2, 3 and 5: relative to the last
// point; every other mode absolute) and the last point becomes it; x and y
// then round halves away from zero (10.5 -> 11, -0.5 -> -1, 0.4 -> 0). Flags
// bit 31: `colour` is replaced by the drawing state's foreground. Clips to
// the whole target. Program thread.
//
// Built-in font (font == nullptr): character i has its 8 x 8 cell at
// (X + 8 i, Y); every set bit of its glyph is a pixel stored with `colour`
// exactly (alpha included), clear bits leave the target as it is. The pen
// moves 8 pixels a character whatever the glyph. Characters wholly left of
// the target are skipped without being looked at, and drawing stops at the
// first cell that starts at or past the right edge. `mode` is not used.
//
// Font image: the pen starts at X. A character with a glyph of width w
// draws the part of its glyph inside the target with `mode`'s row routine
// (blit.hpp), `colour` being the alpha argument, one call per visible glyph,
// and moves the pen by w (width 0: no move, nothing drawn). A character
// outside first..last draws nothing and moves the pen by h, the full glyph
// height, also when the text is cut at the top or bottom of the target.
// Drawing stops when the pen reaches the right edge. No heap allocation.
//
// Results (nothing is drawn unless Ok):
//   IllegalCall  `text.data()` is null (no text at all; an empty text is
//                fine); `target` or `font` is an Image whose header does
//                not fit its storage.
//   Ok           no screen open; empty text; the text wholly outside the
//                target (for a Font image: wholly above or below it, whatever
//                its font header holds).
//   IllegalCall  for a Font image that reaches the target's rows: its pixel
//                size differs from the target's, or is not 4 bytes; its
//                pitch is 3 bytes or less; H < 2; version not 0; the font
//                header runs past the Image's pixel data; the widths add up to
//                more than pitch / bytes per pixel (the display's or the
//                Image's, whichever is larger); `mode` is no BlitMode; the
//                Font image is the target itself.
//
// Pixels are written under the display lock, taken unless this thread holds
// it; when the target is the visible page, the row-changed flags of the
// text's visible rows are set.
Status draw_text(Image* target, float x, float y, std::int32_t flags, std::string_view text, Color colour,
                 const Image* font, BlitMode mode);


}  // namespace gfx
