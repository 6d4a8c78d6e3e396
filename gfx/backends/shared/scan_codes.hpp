// Internal: the key numbers of the window systems mapped onto the key table's
// numbering, the PC keyboard's first scan-code set (Escape is 1).
//
// A key that sends a two-byte (extended) code on a PC keyboard counts under
// its one-byte twin: Right Ctrl under Left Ctrl (0x1D), keypad Enter under
// Enter (0x1C), the arrow block under the keypad keys it shares codes with
// (Up 0x48, Delete 0x53, ...). Keys without a code in 1..127 (Pause, media
// keys) map to 0, which means "not in the table".
#pragma once

#include <cstdint>
#include <string_view>

namespace gfx::detail {

// Enter's code (the keypad's Enter counts under it), for the Alt+Enter rule.
constexpr std::uint8_t scan_enter = 0x1C;

// Linux input event codes (an X server's keycode minus 8 under the evdev
// keymap). Codes 1 to 88 are the first-set codes themselves.
constexpr std::uint8_t scan_code_from_linux(int code) {
    if (code >= 1 && code <= 88) return static_cast<std::uint8_t>(code);
    switch (code) {
        case 89: return 0x73;   // Ro
        case 92: return 0x79;   // Henkan
        case 93: return 0x70;   // Katakana/Hiragana
        case 94: return 0x7B;   // Muhenkan
        case 96: return 0x1C;   // keypad Enter
        case 97: return 0x1D;   // right Ctrl
        case 98: return 0x35;   // keypad slash
        case 99: return 0x37;   // Print Screen / SysRq
        case 100: return 0x38;  // right Alt
        case 102: return 0x47;  // Home
        case 103: return 0x48;  // Up
        case 104: return 0x49;  // Page Up
        case 105: return 0x4B;  // Left
        case 106: return 0x4D;  // Right
        case 107: return 0x4F;  // End
        case 108: return 0x50;  // Down
        case 109: return 0x51;  // Page Down
        case 110: return 0x52;  // Insert
        case 111: return 0x53;  // Delete
        case 117: return 0x59;  // keypad equals
        case 121: return 0x7E;  // keypad comma
        case 124: return 0x7D;  // Yen
        case 125: return 0x5B;  // left logo key
        case 126: return 0x5C;  // right logo key
        case 127: return 0x5D;  // menu key
        default: break;
    }
    if (code >= 183 && code <= 193) return static_cast<std::uint8_t>(0x64 + (code - 183));  // F13..F23
    if (code == 194) return 0x76;                                                         // F24
    return 0;
}

// A Windows key message's lParam: the scan code in bits 16-23, and bit 24 set
// for an extended key, which sends the same byte after its 0xE0 prefix and so
// counts under it (Right arrow, extended 0x4D, is keypad 6's 0x4D).
constexpr std::uint8_t scan_code_from_windows(std::uint32_t lparam) {
    const std::uint32_t code = (lparam >> 16) & 0xFF;
    return code <= 127 ? static_cast<std::uint8_t>(code) : 0;
}

// USB HID keyboard usages (page 7), the numbering of SDL_Scancode.
constexpr std::uint8_t scan_code_from_usb(int usage) {
    // A..Z (usages 4..29) follow the QWERTY rows, not the alphabet.
    constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // Usages 30..69: 1..9, 0, Enter, Escape, Backspace, Tab, Space, - = [ ] \,
    // the ISO key left of Enter, ; ' ` , . /, Caps Lock, F1..F12.
    constexpr std::uint8_t row[40] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                      0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B,
                                      0x2B, 0x27, 0x28, 0x29, 0x33, 0x34, 0x35, 0x3A, 0x3B, 0x3C,
                                      0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};
    // Usages 70..99: Print Screen, Scroll Lock, Pause, Insert, Home, Page Up,
    // Delete, End, Page Down, Right, Left, Down, Up, Num Lock, keypad / * - +
    // Enter 1..9 0 and the keypad's decimal point.
    constexpr std::uint8_t block[30] = {0x37, 0x46, 0x00, 0x52, 0x47, 0x49, 0x53, 0x4F, 0x51, 0x4D,
                                        0x4B, 0x50, 0x48, 0x45, 0x35, 0x37, 0x4A, 0x4E, 0x1C, 0x4F,
                                        0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52, 0x53};
    if (usage >= 4 && usage <= 29) return letters[usage - 4];
    if (usage >= 30 && usage <= 69) return row[usage - 30];
    if (usage >= 70 && usage <= 99) return block[usage - 70];
    if (usage >= 104 && usage <= 114) return static_cast<std::uint8_t>(0x64 + (usage - 104));  // F13..F23
    switch (usage) {
        case 100: return 0x56;  // the ISO key right of Left Shift
        case 101: return 0x5D;  // menu key
        case 103: return 0x59;  // keypad equals
        case 115: return 0x76;  // F24
        case 133: return 0x7E;  // keypad comma
        case 135: return 0x73;  // Ro
        case 136: return 0x70;  // Katakana/Hiragana
        case 137: return 0x7D;  // Yen
        case 138: return 0x79;  // Henkan
        case 139: return 0x7B;  // Muhenkan
        case 224: return 0x1D;  // left Ctrl
        case 225: return 0x2A;  // left Shift
        case 226: return 0x38;  // left Alt
        case 227: return 0x5B;  // left logo key
        case 228: return 0x1D;  // right Ctrl
        case 229: return 0x36;  // right Shift
        case 230: return 0x38;  // right Alt
        case 231: return 0x5C;  // right logo key
        default: return 0;
    }
}

// The browser's KeyboardEvent.code names, which name the key's place on a
// US keyboard whatever the layout.
struct DomKeyCode {
    std::string_view code;
    std::uint8_t scan;
};
inline constexpr DomKeyCode dom_key_codes[] = {
    {"Escape", 0x01}, {"Digit1", 0x02}, {"Digit2", 0x03}, {"Digit3", 0x04}, {"Digit4", 0x05},
    {"Digit5", 0x06}, {"Digit6", 0x07}, {"Digit7", 0x08}, {"Digit8", 0x09}, {"Digit9", 0x0A},
    {"Digit0", 0x0B}, {"Minus", 0x0C}, {"Equal", 0x0D}, {"Backspace", 0x0E}, {"Tab", 0x0F},
    {"KeyQ", 0x10}, {"KeyW", 0x11}, {"KeyE", 0x12}, {"KeyR", 0x13}, {"KeyT", 0x14},
    {"KeyY", 0x15}, {"KeyU", 0x16}, {"KeyI", 0x17}, {"KeyO", 0x18}, {"KeyP", 0x19},
    {"BracketLeft", 0x1A}, {"BracketRight", 0x1B}, {"Enter", 0x1C}, {"ControlLeft", 0x1D},
    {"KeyA", 0x1E}, {"KeyS", 0x1F}, {"KeyD", 0x20}, {"KeyF", 0x21}, {"KeyG", 0x22},
    {"KeyH", 0x23}, {"KeyJ", 0x24}, {"KeyK", 0x25}, {"KeyL", 0x26}, {"Semicolon", 0x27},
    {"Quote", 0x28}, {"Backquote", 0x29}, {"ShiftLeft", 0x2A}, {"Backslash", 0x2B},
    {"KeyZ", 0x2C}, {"KeyX", 0x2D}, {"KeyC", 0x2E}, {"KeyV", 0x2F}, {"KeyB", 0x30},
    {"KeyN", 0x31}, {"KeyM", 0x32}, {"Comma", 0x33}, {"Period", 0x34}, {"Slash", 0x35},
    {"ShiftRight", 0x36}, {"NumpadMultiply", 0x37}, {"AltLeft", 0x38}, {"Space", 0x39},
    {"CapsLock", 0x3A}, {"F1", 0x3B}, {"F2", 0x3C}, {"F3", 0x3D}, {"F4", 0x3E}, {"F5", 0x3F},
    {"F6", 0x40}, {"F7", 0x41}, {"F8", 0x42}, {"F9", 0x43}, {"F10", 0x44}, {"NumLock", 0x45},
    {"ScrollLock", 0x46}, {"Numpad7", 0x47}, {"Numpad8", 0x48}, {"Numpad9", 0x49},
    {"NumpadSubtract", 0x4A}, {"Numpad4", 0x4B}, {"Numpad5", 0x4C}, {"Numpad6", 0x4D},
    {"NumpadAdd", 0x4E}, {"Numpad1", 0x4F}, {"Numpad2", 0x50}, {"Numpad3", 0x51},
    {"Numpad0", 0x52}, {"NumpadDecimal", 0x53}, {"IntlBackslash", 0x56}, {"F11", 0x57},
    {"F12", 0x58}, {"NumpadEqual", 0x59}, {"MetaLeft", 0x5B}, {"MetaRight", 0x5C},
    {"ContextMenu", 0x5D}, {"F13", 0x64}, {"F14", 0x65}, {"F15", 0x66}, {"F16", 0x67},
    {"F17", 0x68}, {"F18", 0x69}, {"F19", 0x6A}, {"F20", 0x6B}, {"F21", 0x6C}, {"F22", 0x6D},
    {"F23", 0x6E}, {"KanaMode", 0x70}, {"IntlRo", 0x73}, {"F24", 0x76}, {"Convert", 0x79},
    {"NonConvert", 0x7B}, {"IntlYen", 0x7D}, {"NumpadComma", 0x7E},
    // Extended keys count under their one-byte twins.
    {"NumpadEnter", 0x1C}, {"ControlRight", 0x1D}, {"NumpadDivide", 0x35}, {"PrintScreen", 0x37},
    {"AltRight", 0x38}, {"Home", 0x47}, {"ArrowUp", 0x48}, {"PageUp", 0x49}, {"ArrowLeft", 0x4B},
    {"ArrowRight", 0x4D}, {"End", 0x4F}, {"ArrowDown", 0x50}, {"PageDown", 0x51}, {"Insert", 0x52},
    {"Delete", 0x53},
};

constexpr std::uint8_t scan_code_from_dom(std::string_view code) {
    for (const DomKeyCode& key : dom_key_codes) {
        if (key.code == code) return key.scan;
    }
    return 0;
}

}  // namespace gfx::detail
