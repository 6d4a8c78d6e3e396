#include "gfx/backends/sdl/sdl_backend.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gfx/backends/backend_input.hpp"
#include "gfx/backends/shared/page_scaler.hpp"
#include "gfx/backends/shared/placement.hpp"
#include "gfx/backends/shared/pointer_state.hpp"
#include "gfx/backends/shared/scan_codes.hpp"
#include "gfx/backends/shared/title.hpp"
#include "gfx/backends/shared/window_manager_switch.hpp"
#include "gfx/backends/shared/x11_wm.hpp"

// Last: with SDL's X11 driver it brings in Xlib and its macros.
#include <SDL_syswm.h>

namespace gfx::detail {
namespace {

// SDL's stand-ins for a display: they open "successfully" with nothing on
// any monitor, which would hide the real back ends behind them.
bool is_stand_in_driver(std::string_view driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

void set_sdl_hints() {
    // The program's own signal handling stays as it is.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A full-screen window that loses the focus stays on screen, as a
    // borderless window covering the desktop should.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The close button is a request, not the end: without this SDL answers
    // it with SDL_QUIT as well, which poll reads as the display gone.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Left to itself SDL falls through to its stand-ins, and probes a Wayland
    // socket even where no session exists, which makes the client library
    // print to stderr. Name the drivers worth trying; an SDL_VIDEODRIVER set
    // in the environment still takes precedence over this hint. SDL's order
    // is kept, X11 before Wayland, so a Wayland desktop is reached through
    // Xwayland: SDL 2.26's own Wayland driver can crash inside SDL_PollEvent
    // on keys from a keyboard with a keymap of its own, where nothing here
    // can step in (README.md, Known limits).
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool wayland_possible = (wayland != nullptr && *wayland != 0) || (runtime_dir != nullptr && *runtime_dir != 0);
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string_view name = SDL_GetVideoDriver(i);
        if (is_stand_in_driver(name) || (name == "wayland" && !wayland_possible)) continue;
        if (!drivers.empty()) drivers += ',';
        drivers += name;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
#if GFX_WITH_X11
    // On X11 SDL takes a DirectColor visual where the screen has one (for
    // gamma ramps never used here), and window managers then draw the frame
    // around such a window with a colour map nobody filled: black, no title,
    // no buttons. The screen's default visual, as every other window has,
    // unless the person chose one.
    if (std::getenv("SDL_VIDEO_X11_VISUALID") == nullptr) {
        if (const unsigned long visual = x11_default_visual_id(); visual != 0) {
            ::setenv("SDL_VIDEO_X11_VISUALID", std::to_string(visual).c_str(), 0);
        }
    }
#endif
}

// Starts SDL's video subsystem on a real display; on failure `why` says why
// and the subsystem is not running.
bool start_video(std::string& why) {
    set_sdl_hints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = std::string("no video driver could start (") + SDL_GetError() + ")";
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || is_stand_in_driver(driver)) {
        why = std::string("no display: SDL found only its \"") + (driver ? driver : "") + "\" video driver";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

class SdlBackend final : public Backend {
public:
    explicit SdlBackend(bool opengl) : opengl_(opengl) {}

    bool open(const DisplayRequest& request, std::string& why) override {
        page_w_ = request.width;
        page_h_ = request.height;
        full_screen_ = request.full_screen;
        maximisable_ = request.maximisable;
        if (!start_video(why)) return false;
        video_ = true;

        SDL_DisplayMode desktop{};
        refresh_ = SDL_GetDesktopDisplayMode(0, &desktop) == 0 ? desktop.refresh_rate : 0;
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(0, &bounds) != 0) {
            why = std::string("cannot get the desktop's size (") + SDL_GetError() + ")";
            return false;
        }
        // The client area centred on the desktop; full screen covers it.
        SDL_Rect frame{bounds.x + (bounds.w - page_w_) / 2, bounds.y + (bounds.h - page_h_) / 2, page_w_, page_h_};
        // Hidden until the window manager's hints are in place: it reads
        // them when the window is first shown.
        Uint32 window_flags = SDL_WINDOW_HIDDEN;
        if (full_screen_) {
            // The full-screen state is the window manager's to grant; a
            // borderless window of the desktop's size covers it without one.
            window_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
            frame = bounds;
        }
        if (!opengl_ && software_gl() < 0) probe_software_gl();
        const bool try_renderer = opengl_ || software_gl() != 1;
        // A renderer on OpenGL would make SDL replace a window made without it.
        if (try_renderer) window_flags |= SDL_WINDOW_OPENGL;
        window_ = SDL_CreateWindow(title_utf8(request.title).c_str(), frame.x, frame.y, frame.w, frame.h, window_flags);
        if (window_ == nullptr && try_renderer && !opengl_) {
            window_flags &= ~static_cast<Uint32>(SDL_WINDOW_OPENGL);
            window_ = SDL_CreateWindow(title_utf8(request.title).c_str(), frame.x, frame.y, frame.w, frame.h,
                                       window_flags);
        }
        if (window_ == nullptr) {
            why = std::string("cannot create the window (") + SDL_GetError() + ")";
            return false;
        }
        find_x11_window();
        if (!full_screen_) scale_window(frame, bounds);
        if (try_renderer && !open_renderer(why)) return false;
        if (renderer_ == nullptr && !open_surface(why)) {
            // A video driver without window surfaces of its own (Wayland's)
            // is drawn through a renderer, in software or not.
            std::string renderer_why;
            if (opengl_ || !open_renderer(renderer_why, true) || renderer_ == nullptr) {
                if (!renderer_why.empty()) why += "; " + renderer_why;
                return false;
            }
            why.clear();
        }

        hint_window(frame);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        SDL_ShowWindow(window_);
        SDL_DisableScreenSaver();
        // Without a window manager nothing else gives the new window the
        // keyboard; with one, this asks it to.
        SDL_RaiseWindow(window_);
        SDL_SetWindowInputFocus(window_);
        const Uint32 flags = SDL_GetWindowFlags(window_);
        minimized_ = (flags & SDL_WINDOW_MINIMIZED) != 0;
        switch_request_.reset();
        // SDL_ShowWindow has waited for the map on X11.
        switch_request_.mapped(WindowManagerSwitch::Clock::now());
        input().window_opened(full_screen_, (flags & SDL_WINDOW_INPUT_FOCUS) != 0);
        show_all();
        apply_pointer_state();
        return true;
    }

    void close() override {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
#if GFX_WITH_X11
        if (x_display_ != nullptr) {
            x11_withdraw_window(x_display_, x_window_);
            watch_.unwatch();
        }
#endif
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        surface_ = nullptr;
        x_display_ = nullptr;
        x_window_ = 0;
        if (video_) {
            SDL_EnableScreenSaver();
            // Quitting the subsystem (not only the window) lets the next open,
            // after a mode switch or on another thread, start SDL afresh.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            video_ = false;
        }
    }

    int refresh_rate() const override { return refresh_; }

    void present(const FrameView& frame) override {
        std::int32_t first = 0, last = 0;
        if (!frame.changed_span(first, last)) return;
        if (renderer_ != nullptr) {
            const SDL_Rect rows{0, first, frame.width, last - first + 1};
            SDL_UpdateTexture(texture_, &rows, frame.pixels + static_cast<std::ptrdiff_t>(first) * frame.pitch,
                              frame.pitch);
            draw();
            return;
        }
        present_on_surface(frame, first, last);
    }

    bool active() const override { return window_ != nullptr && input().focused() && !minimized_; }

    // Keys go to input() by SDL scancode. When its window gains the focus SDL
    // sends its own presses for the keys it finds held, which are modifiers
    // only: an Enter held through a switch of mode arrives in the new window
    // as a fresh press, which the switch rule of BackendInput keeps from
    // switching back (poll asks the keyboard when Enter is up). SDL's key
    // state is not read at the focus event: it already holds the presses
    // queued after that event.
    void poll() override {
        // A key let go of while the old window was being replaced never
        // reaches the new one as a release: ask the keyboard itself.
        if (input().switch_waits_for_enter() && enter_known_up()) input().key_seen_up(scan_enter);
        bool show_again = false, wm_state_changed = false;
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) {
            if (e.type == SDL_KEYDOWN) {
                const SDL_Scancode sc = e.key.keysym.scancode;
                input().key_down(sc, scan_code_from_usb(sc),
                                e.key.repeat != 0 ? BackendInput::Repeat::Yes : BackendInput::Repeat::No,
                                (e.key.keysym.mod & KMOD_ALT) != 0);
            } else if (e.type == SDL_KEYUP) {
                input().key_up(e.key.keysym.scancode, scan_code_from_usb(e.key.keysym.scancode));
            } else if (e.type == SDL_QUIT) {
                // SDL's Wayland driver says so when the compositor's
                // connection breaks; a close request says so too.
                input().display_gone(std::string("SDL's ") + SDL_GetCurrentVideoDriver() + " driver ended the session");
            } else if (e.type == SDL_SYSWMEVENT) {
                wm_state_changed = wm_state_changed || is_property_change(e);
            } else if (e.type == SDL_WINDOWEVENT) {
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_GAINED: input().focus(true); break;
                    case SDL_WINDOWEVENT_FOCUS_LOST: input().focus(false); break;
                    case SDL_WINDOWEVENT_CLOSE: input().close_requested(); break;
                    case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
                    case SDL_WINDOWEVENT_RESTORED: minimized_ = false; break;
                    case SDL_WINDOWEVENT_MAXIMIZED:
                        minimized_ = false;
                        // On X11 read_wm_state decides, from the window
                        // manager's own state (a tiling one maps every
                        // window maximised, asking nothing).
                        if (x_display_ == nullptr) input().maximise_requested();
                        break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        // A new window surface starts empty.
                        if (renderer_ == nullptr) {
                            surface_ = nullptr;
                            input().contents_lost();
                        }
                        show_again = true;
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                        show_again = true;
                        break;
                    default: break;
                }
            }
        }
        if (wm_state_changed) read_wm_state();
        if (show_again) {
            show_all();
            apply_pointer_state();
        }
    }

    void set_title(const std::string& title) override {
        if (window_ != nullptr) SDL_SetWindowTitle(window_, title_utf8(title).c_str());
    }

    void set_pointer(const PointerRequest& request) override {
        pointer_.apply(request);
        if (window_ == nullptr) return;
        if (request.move) {
            const auto at = PointerState::window_point(request, page_w_, page_h_, place_);
            SDL_WarpMouseInWindow(window_, at.x, at.y);
        }
        apply_pointer_state();
    }

private:

    // Software OpenGL (as under a virtual or remote display) draws every
    // present on the processor, many times over what a plain copy to the
    // window costs; known after the first renderer, for the whole process.
    // 1: software, 0: not, -1: not known yet.
    static int software_gl() { return software_gl_.load(); }

    static bool renderer_is_software(SDL_Renderer* renderer) {
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
        if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
        if (std::strncmp(info.name, "opengl", 6) != 0) return false;
        using GetString = const unsigned char* (*)(unsigned);
        const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        if (get_string == nullptr) return false;
        const auto* name = reinterpret_cast<const char*>(get_string(0x1F01));  // GL_RENDERER
        if (name == nullptr) return false;
        const std::string_view renderer_name(name);
        for (const std::string_view soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
            if (renderer_name.find(soft) != std::string_view::npos) return true;
        }
        return false;
    }

    // Whether OpenGL draws in software here, asked once of a hidden window
    // of its own before the first real one is made. The real window is then
    // made for the way it is drawn: never drawn without OpenGL on a visual
    // chosen for OpenGL, and never replaced by SDL (which makes a window
    // again when a renderer needs OpenGL that the window was made without),
    // so the first window is the one that stays.
    static void probe_software_gl() {
        SDL_Window* probe = SDL_CreateWindow("", 0, 0, 64, 64, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        SDL_Renderer* renderer = probe != nullptr ? SDL_CreateRenderer(probe, -1, 0) : nullptr;
        software_gl_ = renderer == nullptr || renderer_is_software(renderer) ? 1 : 0;
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (probe != nullptr) SDL_DestroyWindow(probe);
    }

    // `keep_software`: a renderer that draws in software serves too.
    bool open_renderer(std::string& why, bool keep_software = false) {
        int driver_index = -1;
        if (opengl_) {
            for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
                SDL_RendererInfo info;
                if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, "opengl") == 0) driver_index = i;
            }
            if (driver_index < 0) {
                why = "this SDL has no OpenGL renderer";
                return false;
            }
        }
        // No SDL_RENDERER_PRESENTVSYNC: a copy never waits for the retrace.
        renderer_ = SDL_CreateRenderer(window_, driver_index, 0);
        if (renderer_ == nullptr) {
            if (!opengl_) return true;  // the window surface serves
            why = std::string("cannot create a renderer (") + SDL_GetError() + ")";
            return false;
        }
        if (!opengl_ && !keep_software) {
            const bool software = renderer_is_software(renderer_);
            software_gl_ = software ? 1 : 0;
            if (software) {
                SDL_DestroyRenderer(renderer_);
                renderer_ = nullptr;
                return true;
            }
        }
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, page_w_,
                                     page_h_);
        if (texture_ == nullptr) {
            why = std::string("cannot create the page texture (") + SDL_GetError() + ")";
            return false;
        }
        // The page's alpha byte is never shown, so the texture must not blend.
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        const std::vector<Uint32> black(static_cast<std::size_t>(page_w_) * page_h_, 0xFF000000u);
        SDL_UpdateTexture(texture_, nullptr, black.data(), page_w_ * 4);
        return true;
    }

    // The window surface, filled black: SDL copies it to the window itself
    // (through shared memory where the display offers it), and this back
    // end scales the page into it.
    bool open_surface(std::string& why) {
        // Else SDL backs the window surface with a renderer of its own.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (!fetch_surface()) {
            why = std::string("cannot get the window's surface (") + SDL_GetError() + ")";
            return false;
        }
        return true;
    }

    // (Re)fetches the window surface after a size change, black, with the
    // page placed on it. False when SDL has none.
    bool fetch_surface() {
        surface_ = SDL_GetWindowSurface(window_);
        if (surface_ == nullptr) return false;
        place_ = place_page(page_w_, page_h_, surface_->w, surface_->h, Scaling::WholeFromTwice);
        scaler_.set(page_w_, page_h_, place_);
        const auto format = surface_->format->format;
        direct_surface_ = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
        if (!direct_surface_) {
            staging_.assign(static_cast<std::size_t>(place_.width) * static_cast<std::size_t>(place_.height), 0);
        }
        SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
        return true;
    }

    void present_on_surface(const FrameView& frame, std::int32_t first, std::int32_t last) {
        if (surface_ == nullptr && !fetch_surface()) return;
        if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
        auto* pixels = static_cast<std::uint8_t*>(surface_->pixels);
        std::int32_t out_first = 0, out_last = 0;
        bool written = false;
        if (direct_surface_) {
            std::uint8_t* origin = pixels + static_cast<std::ptrdiff_t>(place_.y) * surface_->pitch + place_.x * 4;
            written = scaler_.write(frame, first, last, origin, surface_->pitch, out_first, out_last);
        } else {
            // Scaled into a page-format copy first, then converted to the
            // surface's format (a 16-bit display, say).
            const std::ptrdiff_t pitch = static_cast<std::ptrdiff_t>(place_.width) * 4;
            written = scaler_.write(frame, first, last, reinterpret_cast<std::uint8_t*>(staging_.data()), pitch,
                                    out_first, out_last);
            if (written) {
                SDL_ConvertPixels(place_.width, out_last - out_first + 1, SDL_PIXELFORMAT_ARGB8888,
                                  staging_.data() + static_cast<std::ptrdiff_t>(out_first) * place_.width,
                                  static_cast<int>(pitch), surface_->format->format,
                                  pixels + static_cast<std::ptrdiff_t>(place_.y + out_first) * surface_->pitch +
                                      place_.x * surface_->format->BytesPerPixel,
                                  surface_->pitch);
            }
        }
        if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
        if (!written) return;
        const SDL_Rect rows{place_.x, place_.y + out_first, place_.width, out_last - out_first + 1};
        SDL_UpdateWindowSurfaceRects(window_, &rows, 1);
    }

    // Shows what the window should show now: for a renderer the whole
    // texture (its back buffer holds nothing from one present to the next),
    // for the surface the whole surface.
    void show_all() {
        if (renderer_ == nullptr) {
            if (surface_ == nullptr && !fetch_surface()) return;
            SDL_UpdateWindowSurface(window_);
            return;
        }
        int out_w = page_w_, out_h = page_h_;
        SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
        if (out_w > 0 && out_h > 0) place_ = place_page(page_w_, page_h_, out_w, out_h, Scaling::WholeFromTwice);
        draw();
    }

    void draw() {
        const SDL_Rect target{place_.x, place_.y, place_.width, place_.height};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &target);
        SDL_RenderPresent(renderer_);
    }

    // Where SDL runs on X11: its connection and the window's id.
    void find_x11_window() {
#if GFX_WITH_X11
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
        x_display_ = info.info.x11.display;
        x_window_ = info.info.x11.window;
#endif
    }

    // A window takes the desktop's whole scale factor, as far as the display
    // holds it: on X11 the desktop's (Xft.dpi, GDK_SCALE), elsewhere from
    // the display's DPI where SDL knows it. The page is then drawn that many
    // times larger (see place_page). The window is still hidden.
    void scale_window(SDL_Rect& frame, const SDL_Rect& bounds) {
        std::int32_t factor = 1;
#if GFX_WITH_X11
        if (x_display_ != nullptr) factor = x11_scale_factor(x_display_);
#endif
        float dpi = 0;
        if (x_display_ == nullptr && SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) == 0 && dpi >= 96) {
            factor = static_cast<std::int32_t>(std::min(dpi / 96, 8.0f));
        }
        factor = window_scale(factor, page_w_, page_h_, bounds.w, bounds.h);
        if (factor == 1) return;
        frame.w = page_w_ * factor;
        frame.h = page_h_ * factor;
        frame.x = bounds.x + (bounds.w - frame.w) / 2;
        frame.y = bounds.y + (bounds.h - frame.h) / 2;
        SDL_SetWindowSize(window_, frame.w, frame.h);
        SDL_SetWindowPosition(window_, frame.x, frame.y);
    }

    // Where SDL runs on X11: the window manager's hints for this window (the
    // client area, not the frame, centred, and a maximise button while the
    // mode may switch), and the server watched for going away.
    void hint_window(const SDL_Rect& frame) {
#if GFX_WITH_X11
        if (x_display_ == nullptr) return;
        watch_.watch(x_display_);
        x11_hint_window(x_display_, x_window_, {frame.x, frame.y, frame.w, frame.h, full_screen_, maximisable_});
#else
        (void)frame;
#endif
    }

    bool is_property_change(const SDL_Event& e) const {
#if GFX_WITH_X11
        if (x_display_ == nullptr || e.syswm.msg == nullptr || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
        const XEvent& x = e.syswm.msg->msg.x11.event;
        return x.type == PropertyNotify && x.xproperty.window == x_window_;
#else
        (void)e;
        return false;
#endif
    }

    // A maximise or a full-screen request from the window manager asks for
    // full screen (see WindowManagerSwitch).
    void read_wm_state() {
#if GFX_WITH_X11
        if (x_display_ == nullptr) return;
        if (switch_request_.read(x11_window_state(x_display_, x_window_), full_screen_, WindowManagerSwitch::Clock::now())) {
            input().maximise_requested();
        }
#endif
    }

    // True when Enter is known to be up now. Only X11 can say so at any
    // moment; elsewhere a release is known only from its event.
    bool enter_known_up() const {
#if GFX_WITH_X11
        if (x_display_ != nullptr) return !x11_enter_held(x_display_);
#endif
        // Elsewhere (Wayland) the keyboard cannot be asked, but a window that
        // gains the focus is told which keys are held then, and SDL's key
        // state follows from there on; without the focus it says nothing.
        if (!input().focused()) return false;
        const Uint8* state = SDL_GetKeyboardState(nullptr);
        return state[SDL_SCANCODE_RETURN] == 0 && state[SDL_SCANCODE_KP_ENTER] == 0;
    }

    // Pointer state is the back end's, not the window's, so it survives the
    // new window of a mode switch. SDL holds the grab only while the window
    // has the focus.
    void apply_pointer_state() {
        SDL_ShowCursor(pointer_.hidden ? SDL_DISABLE : SDL_ENABLE);
        if (pointer_.confined) {
            const SDL_Rect area{place_.x, place_.y, place_.width, place_.height};
            SDL_SetWindowMouseRect(window_, &area);
        } else {
            SDL_SetWindowMouseRect(window_, nullptr);
        }
        SDL_SetWindowMouseGrab(window_, pointer_.confined ? SDL_TRUE : SDL_FALSE);
    }

    static inline std::atomic<int> software_gl_{-1};

    const bool opengl_;
    bool video_ = false;
    SDL_Window* window_ = nullptr;
    // The page reaches the window through a renderer and its texture, or
    // (renderer_ null) through the window surface.
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    bool direct_surface_ = false;       // the surface keeps the page's pixel layout
    std::vector<std::uint32_t> staging_;  // the scaled page, for surfaces of other layouts
    PageScaler scaler_;
    X11Display x_display_ = nullptr;    // SDL's own connection, where SDL runs on X11
    X11Window x_window_ = 0;
#if GFX_WITH_X11
    X11ServerWatch watch_;  // SDL's connection, while a window shows on it
#endif
    WindowManagerSwitch switch_request_;
    std::int32_t page_w_ = 0, page_h_ = 0;
    bool full_screen_ = false;
    bool maximisable_ = true;
    int refresh_ = 0;
    Placement place_;
    bool minimized_ = false;
    PointerState pointer_;
};

}  // namespace

std::unique_ptr<Backend> make_sdl_backend() { return std::make_unique<SdlBackend>(false); }

std::unique_ptr<Backend> make_sdl_opengl_backend() { return std::make_unique<SdlBackend>(true); }

bool sdl_desktop_info(DesktopInfo& info) {
    bool ok = false;
    std::thread([&] {
        std::string why;
        if (start_video(why)) {
            SDL_DisplayMode mode{};
            if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
                info.width = mode.w;
                info.height = mode.h;
                info.depth = static_cast<std::int32_t>(SDL_BITSPERPIXEL(mode.format));
                info.refresh = mode.refresh_rate;
                ok = true;
            }
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        SDL_TLSCleanup();
    }).join();
    return ok;
}

}  // namespace gfx::detail
