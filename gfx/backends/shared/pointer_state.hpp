// The mouse pointer as the program last asked for it (set_mouse_cursor),
// kept once for every back end. It belongs to the back end, not to a window,
// so the new window of a switch of mode keeps it.
#pragma once

#include <cstdint>

#include "gfx/backends/backend.hpp"
#include "gfx/backends/shared/placement.hpp"

namespace gfx::detail {

struct PointerState {
    bool hidden = false;    // not shown over the page's area
    bool confined = false;  // kept inside the page's area

    // Takes what `request` changes: a negative cursor or clip leaves that part.
    void apply(const PointerRequest& request) {
        if (request.cursor >= 0) hidden = request.cursor == 0;
        if (request.clip >= 0) confined = request.clip > 0;
    }

    struct Point {
        std::int32_t x = 0, y = 0;
    };
    // Where the request's page pixel lies in the window's client area, for a
    // page_w x page_h page placed as `place`: the middle of its scaled pixel.
    static Point window_point(const PointerRequest& request, std::int32_t page_w, std::int32_t page_h,
                              const Placement& place) {
        return {Placement::map(request.x, page_w, place.x, place.width),
                Placement::map(request.y, page_h, place.y, place.height)};
    }
};

}  // namespace gfx::detail
