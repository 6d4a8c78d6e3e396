#include "gfx/backends/win32/win32_directx.hpp"

#include <d3d9.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "gfx/backends/win32/win32_device_recovery.hpp"
#include "gfx/backends/win32/win32_window.hpp"

namespace gfx::detail {
namespace {

using namespace std::chrono_literals;
using CreateFn = IDirect3D9*(WINAPI*)(UINT);

constexpr auto reset_interval = 300ms;

std::string hresult_text(const char* what, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(result));
    return std::string(what) + " (0x" + code + ")";
}

template <class T>
void release(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

class DirectXBackend final : public Win32Presenter {
public:
    bool open(const DisplayRequest& request, std::string& why) override {
        page_w_ = request.width;
        page_h_ = request.height;
        full_screen_ = request.full_screen;
        library_ = LoadLibraryW(L"d3d9.dll");
        if (library_ == nullptr) {
            why = "d3d9.dll is not available";
            return false;
        }
        auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(library_, "Direct3DCreate9")));
        d3d_ = create != nullptr ? create(D3D_SDK_VERSION) : nullptr;
        if (d3d_ == nullptr) {
            why = "Direct3D 9 cannot be started";
            return false;
        }
        if (!window_.create(request, input(), why)) return false;
        requested_refresh_ = request.refresh;
        if (!fill_params(why)) return false;
        const HRESULT made = create_device();
        if (FAILED(made)) {
            why = hresult_text(full_screen_ ? "cannot take the display" : "cannot create a Direct3D device", made);
            return false;
        }
        if (!make_surface(why)) return false;
        lost_ = false;
        new_device_refusals_ = 0;
        show();
        return true;
    }

    void close() override {
        release(surface_);
        release(device_);
        release(d3d_);
        window_.destroy();
        if (library_ != nullptr) FreeLibrary(library_);
        library_ = nullptr;
    }

    int refresh_rate() const override { return refresh_; }

    void present(const FrameView& frame) override {
        if (lost_ || surface_ == nullptr) return;
        // A full-screen display that is not in front is not drawn to; the
        // focus coming back marks every row.
        if (full_screen_ && !window_.active()) return;
        std::int32_t first = 0, last = 0;
        if (!frame.changed_span(first, last)) return;
        const RECT rows{0, first, frame.width, last + 1};
        D3DLOCKED_RECT locked{};
        if (FAILED(surface_->LockRect(&locked, &rows, 0))) {
            lost_ = true;
            return;
        }
        frame.copy_changed_rows(first, last, static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, frame.width);
        surface_->UnlockRect();
        show();
    }

    void poll() override {
        const bool settling = window_.settle_cycle();
        const bool show_again = window_.pump(modal_cycle()) || settling;
        if (window_.take_resized() && !full_screen_) resize_back_buffer();
        if (show_again && !lost_) show();
        if (lost_ && std::chrono::steady_clock::now() >= next_reset_) {
            next_reset_ = std::chrono::steady_clock::now() + reset_interval;
            Recovery recovery{*this, {}};
            switch (restore_device(recovery, new_device_refusals_)) {
                case DeviceRecovery::Restored:
                    lost_ = false;
                    input().contents_lost();
                    break;
                case DeviceRecovery::Waiting:
                    break;
                case DeviceRecovery::GaveUp:
                    input().gave_up(recovery.why + ", " + std::to_string(new_device_refusals_to_give_up) +
                                    " times in a row");
                    break;
            }
        }
    }

private:
    // The presentation parameters for the display as it is now: full screen
    // takes the desktop's current mode (it may have changed while the program
    // was away), a window its client area. Also the page's place and the
    // refresh rate that follow from them.
    bool fill_params(std::string& why) {
        D3DDISPLAYMODE desktop{};
        if (FAILED(d3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop))) {
            why = "cannot read the display's mode";
            return false;
        }
        params_ = D3DPRESENT_PARAMETERS{};
        params_.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params_.hDeviceWindow = window_.hwnd();
        params_.BackBufferCount = 1;
        // The copy never waits for the retrace.
        params_.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (full_screen_) {
            // Exclusive, in the desktop's own mode: the monitor keeps its
            // resolution and the page is scaled onto it.
            params_.Windowed = FALSE;
            params_.BackBufferWidth = desktop.Width;
            params_.BackBufferHeight = desktop.Height;
            params_.BackBufferFormat = desktop.Format;
            params_.FullScreen_RefreshRateInHz = requested_refresh_ > 0 ? static_cast<UINT>(requested_refresh_)
                                                                         : desktop.RefreshRate;
        } else {
            params_.Windowed = TRUE;
            params_.BackBufferWidth = static_cast<UINT>(window_.client_width());
            params_.BackBufferHeight = static_cast<UINT>(window_.client_height());
            params_.BackBufferFormat = D3DFMT_UNKNOWN;
        }
        place_ = place_page(page_w_, page_h_, static_cast<std::int32_t>(params_.BackBufferWidth),
                            static_cast<std::int32_t>(params_.BackBufferHeight), Scaling::WholeFromTwice);
        refresh_ = full_screen_ ? static_cast<int>(params_.FullScreen_RefreshRateInHz)
                                : static_cast<int>(desktop.RefreshRate);
        return true;
    }

    HRESULT create_device() {
        // FPU_PRESERVE: the program's floating-point settings stay its own.
        return d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_.hwnd(),
                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &params_, &device_);
    }

    bool make_surface(std::string& why) {
        // The page's own layout (0x??RRGGBB, alpha unused), lockable.
        const HRESULT made = device_->CreateOffscreenPlainSurface(static_cast<UINT>(page_w_), static_cast<UINT>(page_h_),
                                                                  D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &surface_, nullptr);
        if (FAILED(made)) {
            why = hresult_text("cannot create the page surface", made);
            return false;
        }
        device_->ColorFill(surface_, nullptr, D3DCOLOR_XRGB(0, 0, 0));
        return true;
    }

    // The window's client area changed size (it went to a monitor of another
    // scale): the back buffer follows it, through a reset. A reset refused
    // now is retried as for a lost device, with the new size.
    void resize_back_buffer() {
        std::string why;
        release(surface_);
        if (lost_ || device_ == nullptr || !fill_params(why) || FAILED(device_->Reset(&params_)) ||
            !make_surface(why)) {
            lost_ = true;
            return;
        }
        input().contents_lost();
    }

    // The whole back buffer: black bars and the page scaled onto its place.
    // The back buffer's contents are discarded by every present, so the
    // surface is drawn whole each time.
    void show() {
        IDirect3DSurface9* back = nullptr;
        if (FAILED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
            lost_ = true;
            return;
        }
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        const RECT target{place_.x, place_.y, place_.x + place_.width, place_.y + place_.height};
        device_->StretchRect(surface_, nullptr, back, &target, D3DTEXF_POINT);
        back->Release();
        const HRESULT shown = device_->Present(nullptr, nullptr, nullptr, nullptr);
        // Lost, or a failure of the driver's that only a new device mends.
        if (FAILED(shown)) lost_ = true;
    }

    // The device as restore_device sees it. A reset or a new device that the
    // display being taken refuses waits; any other refusal (the driver's
    // internal error, video memory short during a driver's reset, parameters
    // the display no longer takes) is a refusal, which restore_device
    // counts: a reset refused makes a new device, and a new device refused
    // for long enough gives the display up.
    struct Recovery {
        DirectXBackend& backend;
        std::string why;

        static DeviceStep step(HRESULT result) {
            if (SUCCEEDED(result)) return DeviceStep::Done;
            return result == D3DERR_DEVICELOST ? DeviceStep::NotNow : DeviceStep::Refused;
        }
        DeviceLevel level() const {
            if (backend.device_ == nullptr) return DeviceLevel::Broken;
            const HRESULT state = backend.device_->TestCooperativeLevel();
            if (state == D3DERR_DEVICELOST) return DeviceLevel::Lost;
            if (state == D3DERR_DEVICENOTRESET) return DeviceLevel::NeedsReset;
            return FAILED(state) ? DeviceLevel::Broken : DeviceLevel::Ready;
        }
        void drop_surface() { release(backend.surface_); }
        DeviceStep reset() {
            if (!backend.fill_params(why)) return DeviceStep::Refused;
            return step(backend.device_->Reset(&backend.params_));
        }
        DeviceStep make_device() {
            release(backend.device_);
            if (!backend.fill_params(why)) return DeviceStep::Refused;
            const HRESULT made = backend.create_device();
            if (FAILED(made)) why = hresult_text("cannot create a Direct3D device again", made);
            return step(made);
        }
        bool has_surface() const { return backend.surface_ != nullptr; }
        bool make_surface() { return backend.make_surface(why); }
    };

    HMODULE library_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DSurface9* surface_ = nullptr;
    D3DPRESENT_PARAMETERS params_{};
    std::int32_t page_w_ = 0, page_h_ = 0;
    bool full_screen_ = false;
    Placement place_;
    int refresh_ = 0;
    std::int32_t requested_refresh_ = 0;
    bool lost_ = false;
    int new_device_refusals_ = 0;  // in a row, while lost
    std::chrono::steady_clock::time_point next_reset_{};
};

}  // namespace

std::unique_ptr<Backend> make_directx_backend() { return std::make_unique<DirectXBackend>(); }

}  // namespace gfx::detail
