// The ordered table of display back ends: the one file of the layer that
// knows them all. Each platform's build fills it with its own (the GFX_WITH_*
// switches of gfx/CMakeLists.txt); Headless is in every build.
#include "gfx/backends/backend.hpp"

#include "gfx/backends/headless/headless_backend.hpp"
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
    // Names are unique within a build: the one "OpenGL" row is WGL's on
    // Windows and SDL's renderer on OpenGL elsewhere.
    static const BackendEntry table[] = {
#if GFX_WITH_WIN32
        {"DirectX", make_directx_backend, BackendOffer::EverySearch, win32_desktop_info},
        {"GDI", make_gdi_backend, BackendOffer::EverySearch, win32_desktop_info},
        {"OpenGL", make_wgl_backend, BackendOffer::OpenGlAsked, nullptr},
#endif
#if GFX_WITH_CANVAS
        {"Canvas", make_canvas_backend, BackendOffer::EverySearch, canvas_desktop_info},
#endif
#if GFX_WITH_SDL
        {"SDL", make_sdl_backend, BackendOffer::EverySearch, sdl_desktop_info},
#endif
#if GFX_WITH_X11
        {"X11", make_x11_backend, BackendOffer::EverySearch, x11_desktop_info},
#endif
#if GFX_WITH_SDL && !GFX_WITH_WIN32
        {"OpenGL", make_sdl_opengl_backend, BackendOffer::OpenGlAsked, nullptr},
#endif
        {"Headless", make_headless_backend, BackendOffer::ByNameOnly, nullptr},
    };
    return table;
}

}  // namespace gfx::detail
