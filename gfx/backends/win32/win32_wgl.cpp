/*
 * Shows the page through OpenGL: one texture holds the whole page, present() uploads the span of
 * changed rows into it, and draw() paints the entire window from it and swaps. Because the texture
 * keeps the last page, poll() can repaint after a window event without fresh rows. open() makes
 * window, pixel format, context and texture in that order, as each needs the one before. The
 * context is made current there once, so later calls must come on the same thread.
 */
#include "gfx/backends/win32/win32_wgl.hpp"

#include <GL/gl.h>

#include <vector>

#include "gfx/backends/win32/win32_window.hpp"

namespace gfx::detail {
namespace {

// Pixels in the page's own byte order (blue, green, red, alpha): OpenGL 1.2
// and the EXT_bgra extension, which opengl32.dll's 1.1 headers do not name.
constexpr GLenum bgra = 0x80E1;
using SwapIntervalFn = BOOL(WINAPI*)(int);

class WglBackend final : public Win32Presenter {
public:
    bool open(const DisplayRequest& request, std::string& why) override {
        page_w_ = request.width;
        page_h_ = request.height;
        if (!window_.create(request, input(), why)) return false;
        dc_ = window_.device_context();
        PIXELFORMATDESCRIPTOR format{};
        format.nSize = sizeof format;
        format.nVersion = 1;
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = 24;
        format.iLayerType = PFD_MAIN_PLANE;
        // ChoosePixelFormat also returns 0 when it fails, so a missing device context shares its
        // error path.
        const int chosen = dc_ != nullptr ? ChoosePixelFormat(dc_, &format) : 0;
        if (chosen == 0 || !SetPixelFormat(dc_, chosen, &format)) {
            why = "no OpenGL pixel format for the window";
            return false;
        }
        context_ = wglCreateContext(dc_);
        if (context_ == nullptr || !wglMakeCurrent(dc_, context_)) {
            why = "cannot create an OpenGL context";
            return false;
        }
        // No waiting for the retrace, where the driver lets us say so.
        auto interval = reinterpret_cast<SwapIntervalFn>(reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
        // The extension is looked up only now because wglGetProcAddress needs a current context;
        // without it the driver's default interval stays.
        if (interval != nullptr) interval(0);

        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        // The default minifying filter expects mipmaps, and with only level 0 loaded the texture
        // would count as incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        // Opaque black, so the draw() that ends open() shows a black page before any row has
        // arrived.
        const std::vector<std::uint32_t> black(static_cast<std::size_t>(page_w_) * page_h_, 0xFF000000u);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, page_w_, page_h_, 0, bgra, GL_UNSIGNED_BYTE, black.data());
        if (glGetError() != GL_NO_ERROR) {
            why = "this OpenGL cannot hold the page as a texture";
            return false;
        }
        draw();
        return true;
    }

    void close() override {
        if (context_ != nullptr) {
            // Deleting the texture needs its context still current, so this precedes
            // wglMakeCurrent(nullptr, nullptr).
            if (texture_ != 0) glDeleteTextures(1, &texture_);
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context_);
        }
        texture_ = 0;
        context_ = nullptr;
        dc_ = nullptr;
        window_.destroy();
    }

    void present(const FrameView& frame) override {
        std::int32_t first = 0, last = 0;
        if (!frame.changed_span(first, last)) return;
        // The row length counts pixels, not bytes: a pitch of 2560 gives 640.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, frame.pitch / 4);
        // Both ends are included: first 10 and last 12 upload 3 rows.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, frame.width, last - first + 1, bgra, GL_UNSIGNED_BYTE,
                        frame.pixels + static_cast<std::ptrdiff_t>(first) * frame.pitch);
        draw();
    }

    void poll() override {
        // Kept in a variable so that neither call is skipped by the short-circuit below.
        const bool settling = window_.settle_cycle();
        if (window_.pump(modal_cycle()) || settling) draw();
    }

private:
    // The whole window: black, then the page's texture on its place. Texture
    // row 0 is the page's top row; OpenGL's window rows count from the bottom.
    void draw() {
        const std::int32_t w = window_.client_width(), h = window_.client_height();
        const Placement& p = window_.placement();
        glViewport(0, 0, w, h);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom is h and top is 0, so y grows downwards in pixels and the placement's numbers
        // serve directly as vertices.
        glOrtho(0.0, w, h, 0.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        const auto x0 = static_cast<GLfloat>(p.x), y0 = static_cast<GLfloat>(p.y);
        const auto x1 = static_cast<GLfloat>(p.x + p.width), y1 = static_cast<GLfloat>(p.y + p.height);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(x0, y0);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(x1, y0);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(x1, y1);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(x0, y1);
        glEnd();
        // A swap may leave the back buffer undefined, hence the full repaint each time.
        SwapBuffers(dc_);
    }

    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    GLuint texture_ = 0;
    std::int32_t page_w_ = 0, page_h_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_wgl_backend() { return std::make_unique<WglBackend>(); }

}  // namespace gfx::detail
