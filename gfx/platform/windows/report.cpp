/*
 * Reports a failure on stderr first, then in a message box that holds the calling thread until it
 * is dismissed.
 */
#include "gfx/report.hpp"

#include <windows.h>

#include <cstdio>
#include <string>

#include "gfx/platform/windows/wide_text.hpp"
#include "runtime/start.hpp"

namespace gfx {

void report_failure(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    // Each "; " starts a line: one for each display that was tried.
    std::string lines(message);
    // Searching resumes just past the new line break: "a; b" matches at 1, becomes "a\nb", and
    // goes on at 2.
    for (std::size_t at = lines.find("; "); at != std::string::npos; at = lines.find("; ", at + 1)) {
        lines.replace(at, 2, "\n");
    }
    const std::wstring text = detail::wide_from_latin1(lines);
    const std::wstring title = detail::wide_from_latin1(runtime::runtime_program_name());
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace gfx
