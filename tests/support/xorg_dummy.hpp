// A real X server with monitors: Xorg on its dummy video driver, which (unlike
// Xvfb) has RandR outputs that xrandr can turn on, place and make primary.
// Xorg takes a configuration file of a test's own only when run as root.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/xvfb.hpp"

namespace test_support {

// The constructor does the whole start: it writes a configuration, launches Xorg and waits for the
// display number. Afterwards either display() or error() is filled, and ok() tells which. Check
// unavailable() first to skip a test, and ok() before xrandr() or start_window_manager(), which
// both use the display name.
class XorgDummy {
public:
    // Why no server can be started here; empty when one can.
    static std::string unavailable() {
        // The first missing requirement is the one reported, so a test can show the returned text
        // as its reason to skip.
        if (!program_installed("Xorg")) return "Xorg is not installed (xserver-xorg-core)";
        if (!std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so")) {
            return "Xorg's dummy driver is not installed (xserver-xorg-video-dummy)";
        }
        if (!program_installed("xrandr")) return "xrandr is not installed (x11-xserver-utils)";
        if (::geteuid() != 0) return "Xorg takes a test's own configuration only from root";
        return "";
    }

    // A screen that can hold `width` x `height` pixels of monitors.
    XorgDummy(int width, int height) {
        // mkdtemp replaces the six X's in place, so this has to be a writable array.
        char pattern[] = "/tmp/xorg_dummy_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            error_ = "mkdtemp failed";
            return;
        }
        dir_ = pattern;
        const std::string config = dir_ + "/xorg.conf";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Xorg reads it. Turning off automatic devices keeps the machine's own input devices out,
        // and Virtual sets the area that monitors can share.
        std::ofstream(config) << "Section \"ServerFlags\"\n"
                                 "  Option \"AutoAddDevices\" \"false\"\n"
                                 "  Option \"AutoEnableDevices\" \"false\"\n"
                                 "EndSection\n"
                                 "Section \"Device\"\n  Identifier \"card\"\n  Driver \"dummy\"\n"
                                 "  VideoRam 256000\nEndSection\n"
                                 "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0 - 1000.0\n"
                                 "  VertRefresh 5.0 - 200.0\nEndSection\n"
                                 "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"card\"\n"
                                 "  Monitor \"monitor\"\n  DefaultDepth 24\n  SubSection \"Display\"\n"
                                 "    Depth 24\n    Virtual "
                              << width << " " << height << "\n  EndSubSection\nEndSection\n";
        int fds[2];
        if (::pipe(fds) != 0) {
            error_ = "pipe failed";
            return;
        }
        // No display number is passed: Xorg picks one and writes it to the pipe. The write end is
        // named as the descriptor to keep, since start() closes the others from 3 up in the child.
        const bool started = server_.start({"Xorg", "-displayfd", std::to_string(fds[1]), "-config", config,
                                            "-noreset", "-nolisten", "tcp", "-logfile", dir_ + "/xorg.log"},
                                           "", fds[1]);
        ::close(fds[1]);
        // With the parent's write end closed, an Xorg that dies early gives end of file on the
        // pipe, and the loop below stops without waiting the full 20 seconds.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (started && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            // Waits at most 100 ms at a time, so the deadline is looked at regularly.
            if (::poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            // The number ends with a newline: the bytes "1", "2", newline become display ":12".
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        // Covers a failed fork, an early exit and a timeout alike; stop() does nothing when no
        // child was started.
        if (number.empty()) {
            error_ = "Xorg did not start (see " + dir_ + "/xorg.log)";
            server_.stop();
            return;
        }
        display_ = ":" + number;
    }

    ~XorgDummy() {
        // The window manager goes first, while the server it is connected to still runs.
        window_manager_.stop();
        server_.stop();
        // After a failure the directory stays, because the error text points to the log inside it.
        if (!dir_.empty() && error_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

    // Runs xrandr on this server with `arguments`; true when it succeeded.
    bool xrandr(const std::string& arguments) const {
        // A shell runs this line, so the arguments are split at spaces and may hold several
        // options.
        const std::string command = "DISPLAY=" + display_ + " xrandr " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // True means that the process was forked, not that openbox was found or already manages the
    // screen.
    bool start_window_manager() { return window_manager_.start({"openbox", "--sm-disable"}, display_); }

private:
    ChildProcess server_;
    ChildProcess window_manager_;
    std::string dir_, display_, error_;
};

}  // namespace test_support
