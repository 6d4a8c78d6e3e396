#include "gfx/backends/shared/page_scaler.hpp"

#include <algorithm>
#include <cstring>

namespace gfx::detail {

void PageScaler::set(std::int32_t page_w, std::int32_t page_h, const Placement& place) {
    page_w_ = page_w;
    page_h_ = page_h;
    place_ = place;
    columns_.clear();
    if (place_.factor == 0) {
        columns_.resize(static_cast<std::size_t>(std::max(place_.width, 0)));
        for (std::int32_t d = 0; d < place_.width; ++d) columns_[static_cast<std::size_t>(d)] = source(d, place_.width, page_w_);
    }
}

void PageScaler::write_row(const std::uint8_t* source, std::uint8_t* out) const {
    const std::int32_t k = place_.factor;
    if (k == 1) {
        std::memcpy(out, source, static_cast<std::size_t>(page_w_) * 4);
        return;
    }
    std::uint32_t pixel;
    if (k > 1) {
        for (std::int32_t x = 0; x < page_w_; ++x) {
            std::memcpy(&pixel, source + 4 * x, 4);
            for (std::int32_t i = 0; i < k; ++i, out += 4) std::memcpy(out, &pixel, 4);
        }
        return;
    }
    for (const std::int32_t x : columns_) {
        std::memcpy(&pixel, source + 4 * x, 4);
        std::memcpy(out, &pixel, 4);
        out += 4;
    }
}

bool PageScaler::write(const FrameView& frame, std::int32_t first, std::int32_t last, std::uint8_t* out,
                       std::ptrdiff_t out_pitch, std::int32_t& out_first, std::int32_t& out_last) const {
    out_first = out_last = -1;
    if (place_.width <= 0 || place_.height <= 0) return false;
    // The first output row whose source is at or below `first`; the source
    // of an output row never decreases as the row goes down.
    std::int32_t d = std::max<std::int32_t>(
        0, static_cast<std::int32_t>(static_cast<std::int64_t>(first) * place_.height / page_h_) - 1);
    while (d < place_.height && source(d, place_.height, page_h_) < first) ++d;
    std::int32_t previous = -1;  // source row of output row d - 1 when that row was written
    for (; d < place_.height; ++d) {
        const std::int32_t y = source(d, place_.height, page_h_);
        if (y > last) break;
        if (frame.row_changed[y] == 0) continue;
        std::uint8_t* row = out + d * out_pitch;
        // Rows shown by the same page row are copies of the first of them.
        if (y == previous) {
            std::memcpy(row, row - out_pitch, static_cast<std::size_t>(place_.width) * 4);
        } else {
            write_row(frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitch, row);
        }
        previous = y;
        if (out_first < 0) out_first = d;
        out_last = d;
    }
    return out_first >= 0;
}

}  // namespace gfx::detail
