// The update thread as the system sees it: named, and above the program's
// priority wherever the system lets the process raise a thread's.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "gfx/platform/update_thread.hpp"
#include "gfx/screen.hpp"

namespace {

std::string read_line(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The nice value of this process's thread named `name`, from /proc.
std::optional<int> nice_of_thread(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (read_line(task.path() / "comm") != name) continue;
        // Fields after the command's closing parenthesis; nice is field 19.
        const std::string stat = read_line(task.path() / "stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        return std::stoi(field);
    }
    return std::nullopt;
}

// Whether this process may lower a thread's nice value, tried on a thread
// of its own.
bool may_raise_priority() {
    bool allowed = false;
    std::thread([&] {
        const id_t self = static_cast<id_t>(gettid());
        allowed = setpriority(PRIO_PROCESS, self, getpriority(PRIO_PROCESS, self) - 1) == 0;
    }).join();
    return allowed;
}

TEST(UpdateThread, RunsAboveTheProgramsPriorityWhereAllowed) {
    gfx::screen_request_backend("Headless");
    ASSERT_EQ(gfx::screen_open(640, 480, 32, 2, 0, 0), gfx::Status::Ok);
    const std::optional<int> nice = nice_of_thread(gfx::detail::update_thread_name);
    const int program_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    const bool allowed = may_raise_priority();
    gfx::screen_close();
    gfx::screen_request_backend("");

    ASSERT_TRUE(nice.has_value()) << "no thread named \"" << gfx::detail::update_thread_name << "\"";
    if (allowed) {
        EXPECT_LT(*nice, program_nice) << "the update thread was not raised";
    } else {
        EXPECT_EQ(*nice, program_nice) << "refused, the thread runs at the program's priority";
    }
    RecordProperty("update_thread_nice", *nice);
    RecordProperty("program_nice", program_nice);
}

}  // namespace
