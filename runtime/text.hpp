// Text values: 8-bit character strings with a length, copied on assignment.
// The screen names its back end with one (screen_driver_name).
//
//   const runtime::Text line = runtime::text_concat("FPS ", runtime::int_to_text(60));
//   gfx::draw_text(nullptr, 0, 0, gfx::coord_absolute, line.view(), 0xFF00FF00u, nullptr,
//                  gfx::BlitMode::Transparent);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

// A text value: the characters it holds, any bytes, 0 included.
class Text {
public:
    // The empty text.
    Text() = default;
    // The characters of a C string literal up to its 0; nullptr gives the
    // empty text. Not explicit: literals are texts.
    Text(const char* literal) : chars_(literal != nullptr ? literal : "") {}  // NOLINT: literals are texts
    // A copy of the characters.
    explicit Text(std::string_view chars) : chars_(chars) {}

    // The characters, valid while the Text lives unchanged.
    std::string_view view() const { return chars_; }
    // The characters as a std::string, valid while the Text lives unchanged.
    const std::string& str() const { return chars_; }
    // True for the empty text.
    bool empty() const { return chars_.empty(); }
    // The same characters.
    friend bool operator==(const Text&, const Text&) = default;

private:
    std::string chars_;
};

// The first min(count, length) characters; the empty text when count <= 0.
Text text_left(const Text& text, std::int32_t count);
// Number of characters; 0 for the empty text.
std::int32_t text_length(const Text& text);
// The characters of a followed by those of b.
Text text_concat(const Text& a, const Text& b);
// Decimal: '-' for negatives, then the digits without leading zeros; no
// space, no '+'. At most 11 characters ("-2147483648").
Text int_to_text(std::int32_t value);

}  // namespace runtime
