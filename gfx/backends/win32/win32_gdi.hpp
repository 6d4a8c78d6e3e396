// The "GDI" display back end, for Windows: the changed span of rows goes to
// the window as a device-independent bitmap through StretchDIBits. Full
// screen is a borderless window covering the primary monitor, without a
// change of display mode: the page centred between black bars, scaled by the
// largest whole factor when the monitor holds at least twice the page each
// way, otherwise by the largest factor that fits. The window itself is
// described in win32_window.hpp.
//
// Threads: every member runs on the screen's update thread.
#pragma once

#include <memory>

#include "gfx/backends/backend.hpp"

namespace gfx::detail {

std::unique_ptr<Backend> make_gdi_backend();

}  // namespace gfx::detail
