// The "OpenGL" display back end for Windows, on the system's OpenGL
// (opengl32.dll): the changed rows are copied into a texture, which is drawn
// with nearest-neighbour sampling onto the window and shown without waiting
// for the retrace. Opened only on an explicit OpenGL request. Full screen is
// the same borderless window over the primary monitor as "GDI"'s, the page
// scaled the same way; the window itself is described in win32_window.hpp.
//
// Threads: every member runs on the screen's update thread, which owns the
// OpenGL context.
#pragma once

#include <memory>

#include "gfx/backends/backend.hpp"

namespace gfx::detail {

std::unique_ptr<Backend> make_wgl_backend();

}  // namespace gfx::detail
