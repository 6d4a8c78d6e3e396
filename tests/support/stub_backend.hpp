// A display back end for tests that shows nothing: every member a no-op
// (open succeeds, the window always has the focus, no key is down). A test's
// back end derives from it and overrides only what it is about.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/backends/backend.hpp"

namespace test_support {

class StubBackend : public gfx::detail::Backend {
public:
    bool open(const gfx::detail::DisplayRequest&, std::string&) override { return true; }
    void close() override {}
    int refresh_rate() const override { return 0; }
    void present(const gfx::detail::FrameView&) override {}
    bool active() const override { return true; }
    void sample_keys(std::uint8_t (&table)[128]) override { std::memset(table, 0, sizeof table); }
    void poll(gfx::detail::BackendEvents&) override {}
    void set_title(const std::string&) override {}
    void set_pointer(const gfx::detail::PointerRequest&) override {}
};

}  // namespace test_support
