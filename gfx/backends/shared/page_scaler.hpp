// Internal: the changed rows of the page written into a 32-bit output image
// at their placement, scaled by nearest neighbour, for the back ends that
// scale on the processor (X11's image, SDL's window surface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/backends/shared/placement.hpp"
#include "gfx/backends/backend.hpp"

namespace gfx::detail {

class PageScaler {
public:
    // The page_w x page_h page is shown as place.width x place.height output
    // pixels (any size; whole factors take a faster road).
    void set(std::int32_t page_w, std::int32_t page_h, const Placement& place);

    // Output row or column d of `size` shows page row or column
    // (2d + 1) x page_size / (2 x size): the page pixel under its centre.
    static std::int32_t source(std::int32_t d, std::int32_t size, std::int32_t page_size) {
        return static_cast<std::int32_t>((2 * static_cast<std::int64_t>(d) + 1) * page_size / (2 * size));
    }

    // Writes the output rows that show page rows first..last whose
    // row-changed flag is set. `out` points at the output pixel of the page's
    // top-left corner; each output pixel is the page's 0xAARRGGBB value, so
    // the output is a little-endian xRGB or ARGB image. Sets the output rows
    // written to out_first..out_last (inclusive); false when none was.
    bool write(const FrameView& frame, std::int32_t first, std::int32_t last, std::uint8_t* out,
               std::ptrdiff_t out_pitch, std::int32_t& out_first, std::int32_t& out_last) const;


private:
    void write_row(const std::uint8_t* source, std::uint8_t* out) const;

    std::int32_t page_w_ = 0, page_h_ = 0;
    Placement place_;
    std::vector<std::int32_t> columns_;  // page column of each output column, for fractional factors
};

}  // namespace gfx::detail
