#include "gfx/report.hpp"

#include <windows.h>

#include <cstdio>
#include <string>

#include "runtime/start.hpp"

namespace gfx {

void report_failure(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    // The text's 8-bit characters are Latin-1, the first 256 code points of
    // UTF-16; each "; " starts a line, one for each display that was tried.
    std::wstring text;
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message.compare(i, 2, "; ") == 0) {
            text += L'\n';
            ++i;
            continue;
        }
        text += static_cast<wchar_t>(static_cast<unsigned char>(message[i]));
    }
    std::wstring title;
    for (const char c : runtime::runtime_program_name()) title += static_cast<wchar_t>(static_cast<unsigned char>(c));
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace gfx
