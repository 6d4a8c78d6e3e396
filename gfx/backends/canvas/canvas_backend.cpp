#include "gfx/backends/canvas/canvas_backend.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "gfx/backends/backend_input.hpp"
#include "gfx/backends/shared/placement.hpp"
#include "gfx/backends/shared/scan_codes.hpp"
#include "gfx/backends/shared/title.hpp"

extern "C" {
void gfx_canvas_map_key(const char* code, int scan);
void gfx_canvas_set_event_codes(int key_down, int key_repeat, int focus, int mode_switch, int full_screen_left,
                                int resized);
int gfx_canvas_open(int width, int height, int full, char* why, int why_size);
void gfx_canvas_close();
void gfx_canvas_present(const std::uint8_t* rgba, int width, int height, int first, int last);
int gfx_canvas_active();
int gfx_canvas_poll(std::int32_t* out, int max);
void gfx_canvas_area(std::int32_t* size);
void gfx_canvas_show_size(int width, int height);
void gfx_canvas_set_title(const char* title);
void gfx_canvas_set_cursor(int hidden);
int gfx_canvas_desktop(std::int32_t* size);
}

namespace gfx::detail {
namespace {

// The codes of the browser side's event queue, handed to canvas.js before
// the first open: a key is its scan code (0..127), plus event_key_down while
// it goes down and event_key_repeat when the browser calls it a repeat; the
// others stand alone.
constexpr std::int32_t event_key_down = 0x100;
constexpr std::int32_t event_key_repeat = 0x200;
constexpr std::int32_t event_focus = 0x1000;           // the focus came or went
constexpr std::int32_t event_mode_switch = 0x2000;     // Alt+Enter
constexpr std::int32_t event_full_screen_left = 0x4000;  // the browser left or refused full screen
constexpr std::int32_t event_resized = 0x8000;         // the area the page may take changed size

class CanvasBackend final : public Backend {
public:
    bool open(const DisplayRequest& request, std::string& why) override {
        static const bool codes_given = [] {
            gfx_canvas_set_event_codes(event_key_down, event_key_repeat, event_focus, event_mode_switch,
                                       event_full_screen_left, event_resized);
            for (const DomKeyCode& key : dom_key_codes) gfx_canvas_map_key(std::string(key.code).c_str(), key.scan);
            return true;
        }();
        (void)codes_given;
        char reason[200] = {};
        if (gfx_canvas_open(request.width, request.height, request.full_screen ? 1 : 0, reason, sizeof reason) == 0) {
            why = reason;
            return false;
        }
        width_ = request.width;
        height_ = request.height;
        rgba_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0);
        // A switch of mode reopens on the same page, whose key events went
        // on: an Escape that came with the browser's leaving full screen
        // (WebKit sends its keydown just before fullscreenchange) must not
        // be dropped with the switch.
        if (opened_) {
            input().window_switched_in_place(request.full_screen, gfx_canvas_active() != 0);
        } else {
            input().window_opened(request.full_screen, gfx_canvas_active() != 0);
        }
        opened_ = true;
        set_title(request.title);
        fit();
        return true;
    }

    void close() override {
        gfx_canvas_close();
        rgba_.clear();
    }

    int refresh_rate() const override { return 60; }

    // The canvas takes R, G, B, A bytes; the page's pixels are 0xAARRGGBB
    // words (B, G, R, A in memory), shown opaque.
    void present(const FrameView& frame) override {
        std::int32_t first = 0, last = 0;
        if (rgba_.empty() || !frame.changed_span(first, last)) return;
        if (first >= height_) return;
        last = std::min(last, height_ - 1);
        const std::ptrdiff_t pitch = static_cast<std::ptrdiff_t>(width_) * 4;
        frame.copy_changed_rows(first, last, rgba_.data() + first * pitch, pitch, width_, canvas_rgba_row);
        gfx_canvas_present(rgba_.data(), width_, height_, first, last);
    }

    bool active() const override { return input().focused(); }

    void poll() override {
        std::int32_t queued[64];
        for (int n; (n = gfx_canvas_poll(queued, 64)) > 0;) {
            for (int i = 0; i < n; ++i) translate(queued[i]);
        }
    }

    void set_title(const std::string& title) override { gfx_canvas_set_title(title_utf8(title).c_str()); }

    void set_pointer(const PointerRequest& request) override {
        // A page cannot move or confine the pointer; it can hide it.
        if (request.cursor >= 0) gfx_canvas_set_cursor(request.cursor == 0 ? 1 : 0);
    }

private:
    // One event of the page's queue as the facts it stands for. Keys are
    // numbered by their scan codes.
    void translate(std::int32_t event) {
        if (event == event_focus) {
            // The page cannot see keys held across the focus: none is. Keys
            // held when it went are let go of here, as on every display.
            const bool active = gfx_canvas_active() != 0;
            input().focus(active);
            if (active) input().keys_held({});
        } else if (event == event_mode_switch) {
            // The page keeps Alt+Enter from the key events (it must ask for
            // full screen while handling the key); its release comes as Enter's.
            input().key_down(scan_enter, scan_enter, BackendInput::Repeat::No, true);
        } else if (event == event_full_screen_left) {
            // The program's mode follows the page's: the switch reopens in
            // a window, which the page already is.
            input().full_screen_left();
        } else if (event == event_resized) {
            fit();
        } else {
            const int scan = event & 0x7F;
            if ((event & event_key_down) != 0) {
                const auto repeat = (event & event_key_repeat) != 0 ? BackendInput::Repeat::Yes : BackendInput::Repeat::No;
                input().key_down(scan, static_cast<std::uint8_t>(scan), repeat, false);
            } else {
                input().key_up(scan, static_cast<std::uint8_t>(scan));
            }
        }
    }

    void fit() {
        std::int32_t area[2] = {0, 0};
        gfx_canvas_area(area);
        if (area[0] <= 0 || area[1] <= 0) {
            gfx_canvas_show_size(width_, height_);
            return;
        }
        const Placement place = place_page(width_, height_, area[0], area[1], Scaling::WholeWhereItFills);
        gfx_canvas_show_size(std::max(place.width, 1), std::max(place.height, 1));
    }

    std::int32_t width_ = 0, height_ = 0;
    bool opened_ = false;  // opened before: a later open is a switch of mode
    std::vector<std::uint8_t> rgba_;
};

}  // namespace

void canvas_rgba_row(const std::uint8_t* in, std::uint8_t* out, std::int32_t width) {
    std::int32_t x = 0;
#if defined(__wasm_simd128__)
    // Every frame's whole page passes here; one byte shuffle does four pixels.
    const v128_t opaque = wasm_i32x4_splat(static_cast<std::int32_t>(0xFF000000u));
    for (; x + 4 <= width; x += 4) {
        const v128_t p = wasm_v128_load(in + 4 * x);
        wasm_v128_store(out + 4 * x,
                        wasm_v128_or(wasm_i8x16_shuffle(p, p, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15),
                                     opaque));
    }
#endif
    for (; x < width; ++x) {
        std::uint32_t p;
        std::memcpy(&p, in + 4 * x, 4);
        const std::uint32_t rgba = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
        std::memcpy(out + 4 * x, &rgba, 4);
    }
}

std::unique_ptr<Backend> make_canvas_backend() { return std::make_unique<CanvasBackend>(); }

bool canvas_desktop_info(DesktopInfo& info) {
    std::int32_t size[2] = {0, 0};
    if (gfx_canvas_desktop(size) == 0) return false;
    info.width = size[0];
    info.height = size[1];
    info.depth = 32;
    info.refresh = 60;
    return true;
}

}  // namespace gfx::detail
