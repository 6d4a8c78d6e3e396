// Whether this test program runs under an emulator (another processor's
// build: arm64 under qemu-aarch64-static), which the test's environment says.
// Such a program cannot start itself again directly: the system here runs
// only its own processor's programs, so a child goes through the emulator too.
#pragma once

#include <cstdlib>
#include <string>

namespace test_support {

// The emulator's command ("qemu-aarch64-static"), to put before this
// program's path when it starts itself again; empty when it runs directly.
inline std::string test_emulator() {
    const char* emulator = std::getenv("INTRO_TEST_EMULATOR");
    return emulator != nullptr ? emulator : "";
}

}  // namespace test_support
