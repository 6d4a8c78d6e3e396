// A display back end for tests that shows nothing: every member a no-op
// (open succeeds with the focus, the window is always active, no key is
// down). A test's back end derives from it and overrides only what it is
// about; an open of its own calls StubBackend::open first.
#pragma once

#include <string>

#include "gfx/backends/backend.hpp"
#include "gfx/backends/backend_input.hpp"
#include "gfx/backends/shared/scan_codes.hpp"

namespace test_support {

class StubBackend : public gfx::detail::Backend {
public:
    bool open(const gfx::detail::DisplayRequest& request, std::string&) override {
        input().window_opened(request.full_screen, true);
        return true;
    }
    void close() override {}
    int refresh_rate() const override { return 0; }
    void present(const gfx::detail::FrameView&) override {}
    bool active() const override { return true; }
    void poll() override {}
    void set_title(const std::string&) override {}
    void set_pointer(const gfx::detail::PointerRequest&) override {}

protected:
    // Alt+Enter pressed and let go of, as a window system reports it: a
    // switch of mode asked once.
    void ask_switch() {
        using gfx::detail::scan_enter;
        input().key_down(scan_enter, scan_enter, gfx::detail::BackendInput::Repeat::No, true);
        input().key_up(scan_enter, scan_enter);
    }
};

}  // namespace test_support
