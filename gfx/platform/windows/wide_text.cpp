/*
 * Widens each byte through unsigned char, so 0xE9 becomes 0x00E9, not a sign-extended 0xFFE9.
 */
#include "gfx/platform/windows/wide_text.hpp"

namespace gfx::detail {

std::wstring wide_from_latin1(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (const char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

}  // namespace gfx::detail
