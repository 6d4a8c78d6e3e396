/*
 * Supplies the display backends compiled into this build, or a replacement list when a non-empty
 * one has been set.
 */
#include "gfx/display.hpp"

#include "gfx/backends/headless.hpp"
#if INTRO_HAVE_SDL
#include "gfx/backends/sdl.hpp"
#endif
#if INTRO_HAVE_X11
#include "gfx/backends/x11.hpp"
#endif
#if INTRO_HAVE_WIN32
#include "gfx/backends/directx.hpp"
#include "gfx/backends/gdi.hpp"
#include "gfx/backends/wgl.hpp"
#include "gfx/backends/win32_window.hpp"
#endif

namespace gfx::detail {

namespace {

// A view, not a copy: the entries passed in must stay alive while installed.
std::span<const BackendEntry> g_replacement;

}  // namespace

void backend_table_replace(std::span<const BackendEntry> table) { g_replacement = table; }

std::span<const BackendEntry> backend_table() {
    // Installing an empty span brings the built-in table back.
    if (!g_replacement.empty()) return g_replacement;
    // Static because the returned span points into it; Headless stands outside every #if, so the
    // table is never empty.
    static const BackendEntry table[] = {
#if INTRO_HAVE_WIN32
        {"DirectX", make_directx_backend, 0, false, win32_desktop_info},
        {"GDI", make_gdi_backend, 0, false, win32_desktop_info},
        {"OpenGL", make_wgl_backend, 2, false, nullptr},
#endif
#if INTRO_HAVE_SDL
        {"SDL", make_sdl_backend, 0, false, sdl_desktop_info},
#endif
#if INTRO_HAVE_X11
        {"X11", make_x11_backend, 0, false, x11_desktop_info},
#endif
#if INTRO_HAVE_SDL
        {"OpenGL", make_opengl_backend, 2, false, nullptr},
#endif
        {"Headless", make_headless_backend, 0, true, nullptr},
    };
    return table;
}

}  // namespace gfx::detail
