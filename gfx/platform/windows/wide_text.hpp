// Windows only: the layer's 8-bit texts (titles, messages) for Windows'
// UTF-16 calls. The texts are Latin-1, whose 256 characters are the first
// 256 code points of UTF-16, so each byte becomes one code unit.
#pragma once

#include <string>
#include <string_view>

namespace gfx::detail {

std::wstring wide_from_latin1(std::string_view text);

}  // namespace gfx::detail
