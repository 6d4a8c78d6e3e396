// Internal: the open screen's services that the drawing operations share:
// its pages as surfaces, the row-changed flags and the palette table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gfx/surface.hpp"

namespace gfx::detail {

bool screen_is_open();
// Bytes per pixel of the open screen; 0 without one.
std::int32_t screen_bytes_per_pixel();
// A page of the open screen; nullopt without one or for a bad index.
std::optional<Surface> screen_page_surface(std::int32_t page);
// Index of the page the display shows; -1 without a screen. Program thread.
std::int32_t screen_visible_page();

// The caller holds the display lock. When `target` is the page now visible,
// sets the row-changed flags of rows first..last (clipped to the page).
void mark_rows_changed(const Surface& target, std::int32_t first, std::int32_t last);

// The palette table of picture loading: 256 entries of red, green, blue, all
// 0 when a screen opens. The caller holds the display lock.
std::array<std::array<std::uint8_t, 3>, 256>& palette_table();

}  // namespace gfx::detail
