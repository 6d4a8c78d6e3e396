// The ordered table of display back ends: the one file of the layer that
// knows them all. Each platform's build fills it with its own (the GFX_WITH_*
// switches of gfx/CMakeLists.txt); Headless is in every build.
#include "gfx/backends/backend.hpp"

#include "gfx/backends/headless/headless_backend.hpp"
#include "gfx/screen.hpp"
#if GFX_WITH_SDL
#include "gfx/backends/sdl/sdl_backend.hpp"
#endif
#if GFX_WITH_X11
#include "gfx/backends/x11/x11_backend.hpp"
#endif
#if GFX_WITH_CANVAS
#include "gfx/backends/canvas/canvas_backend.hpp"
#endif
#if GFX_WITH_WIN32
#include "gfx/backends/win32/win32_directx.hpp"
#include "gfx/backends/win32/win32_gdi.hpp"
#include "gfx/backends/win32/win32_wgl.hpp"
#include "gfx/backends/win32/win32_window.hpp"
#endif

namespace gfx::detail {

namespace {

std::span<const BackendEntry> g_replacement;

}  // namespace

void backend_table_replace(std::span<const BackendEntry> table) { g_replacement = table; }

std::span<const BackendEntry> backend_table() {
    if (!g_replacement.empty()) return g_replacement;
    static const BackendEntry table[] = {
#if GFX_WITH_WIN32
        {"DirectX", make_directx_backend, 0, false, win32_desktop_info},
        {"GDI", make_gdi_backend, 0, false, win32_desktop_info},
        {"OpenGL", make_wgl_backend, screen_opengl, false, nullptr},
#endif
#if GFX_WITH_CANVAS
        {"Canvas", make_canvas_backend, 0, false, canvas_desktop_info},
#endif
#if GFX_WITH_SDL
        {"SDL", make_sdl_backend, 0, false, sdl_desktop_info},
#endif
#if GFX_WITH_X11
        {"X11", make_x11_backend, 0, false, x11_desktop_info},
#endif
#if GFX_WITH_SDL
        {"OpenGL", make_opengl_backend, screen_opengl, false, nullptr},
#endif
        {"Headless", make_headless_backend, 0, true, nullptr},
    };
    return table;
}

}  // namespace gfx::detail
