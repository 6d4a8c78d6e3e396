// The keys the tests type, as an evdev X server numbers them (Linux input
// code + 8), with the first-set code the key table must show for each.
#pragma once

namespace test_support {

struct KeyCase {
    const char* name;
    unsigned x_keycode;
    int scan_code;
};
constexpr KeyCase key_cases[] = {
    {"Escape", 9, 0x01},       {"A", 38, 0x1E},           {"Q", 24, 0x10},
    {"Z", 52, 0x2C},           {"1", 10, 0x02},           {"0", 19, 0x0B},
    {"Enter", 36, 0x1C},       {"keypad Enter", 104, 0x1C}, {"Space", 65, 0x39},
    {"left Shift", 50, 0x2A},  {"right Shift", 62, 0x36}, {"left Ctrl", 37, 0x1D},
    {"right Ctrl", 105, 0x1D}, {"right Alt", 108, 0x38},  {"keypad slash", 106, 0x35},
    {"keypad 8", 80, 0x48},    {"Up", 111, 0x48},         {"Down", 116, 0x50},
    {"Left", 113, 0x4B},       {"Right", 114, 0x4D},      {"Home", 110, 0x47},
    {"End", 115, 0x4F},        {"Page Up", 112, 0x49},    {"Page Down", 117, 0x51},
    {"Insert", 118, 0x52},     {"Delete", 119, 0x53},     {"F1", 67, 0x3B},
    {"F11", 95, 0x57},         {"F12", 96, 0x58},         {"backslash", 51, 0x2B},
    {"ISO extra key", 94, 0x56}, {"grave", 49, 0x29},     {"keypad minus", 82, 0x4A},
};

}  // namespace test_support
