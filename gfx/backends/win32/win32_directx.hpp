// The "DirectX" display back end, for Windows, on Direct3D 9 (d3d9.dll, part
// of every Windows; loaded at run time, so that its absence only makes this
// back end fail to open). The changed rows are copied into a lockable
// surface, which is scaled onto the back buffer with point filtering and
// shown without waiting for the retrace. Full screen takes the display
// exclusively at the desktop's own mode (no change of display mode), the
// page centred between black bars, scaled by the largest whole factor when
// the display holds at least twice the page each way, otherwise by the
// largest factor that fits. A lost device (another program took the
// display, or Alt+Tab away from full screen) is reset every 300 ms until it
// comes back, then every row is copied again; meanwhile nothing is copied.
// The window itself is described in win32_window.hpp.
//
// Threads: every member runs on the screen's update thread.
#pragma once

#include <memory>

#include "gfx/backends/backend.hpp"

namespace gfx::detail {

std::unique_ptr<Backend> make_directx_backend();

}  // namespace gfx::detail
