// The tables the display back ends share, which need no display and so run
// on every platform: key numbers onto the key table's first-set codes, where
// the page lies, and at what scale, in a window or on a screen, and the steps
// that get a lost display device back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gfx/backends/win32/win32_device_recovery.hpp"
#include "gfx/backends/shared/placement.hpp"
#include "gfx/backends/shared/scan_codes.hpp"
#include "tests/support/key_cases.hpp"
#include "tests/support/page_cover.hpp"

namespace {

using gfx::detail::DesktopArea;
using gfx::detail::Placement;
using gfx::detail::Scaling;
using gfx::detail::place_page;
using gfx::detail::place_window;
using test_support::covers;
using test_support::KeyCase;
using test_support::key_cases;

constexpr int page_w = 640, page_h = 480;

TEST(ScanCodeTables, LinuxCodesUpTo88AreTheFirstSetCodes) {
    for (int code = 1; code <= 88; ++code) EXPECT_EQ(gfx::detail::scan_code_from_linux(code), code) << code;
    EXPECT_EQ(gfx::detail::scan_code_from_linux(0), 0);
}

TEST(ScanCodeTables, ExtendedKeysCountUnderTheirOneByteTwins) {
    for (const KeyCase& k : key_cases) {
        EXPECT_EQ(gfx::detail::scan_code_from_linux(static_cast<int>(k.x_keycode) - 8), k.scan_code) << k.name;
    }
}

// SDL numbers keys by USB usage; every USB key with a Linux twin must land on
// the same first-set code through both tables.
TEST(ScanCodeTables, UsbAndLinuxTablesAgree) {
    struct Pair {
        int usb, linux_code;
    };
    const Pair pairs[] = {
        {4, 30},    {5, 48},    {22, 31},   {29, 44},   {30, 2},    {39, 11},   {40, 28},   {41, 1},
        {42, 14},   {43, 15},   {44, 57},   {45, 12},   {49, 43},   {50, 43},   {51, 39},   {53, 41},
        {56, 53},   {57, 58},   {58, 59},   {67, 68},   {68, 87},   {69, 88},   {70, 99},   {71, 70},
        {73, 110},  {74, 102},  {75, 104},  {76, 111},  {77, 107},  {78, 109},  {79, 106},  {80, 105},
        {81, 108},  {82, 103},  {83, 69},   {84, 98},   {85, 55},   {86, 74},   {87, 78},   {88, 96},
        {89, 79},   {95, 71},   {93, 76},   {97, 73},   {98, 82},   {99, 83},   {100, 86},  {101, 127}, {103, 117},
        {104, 183}, {114, 193}, {115, 194}, {133, 121}, {135, 89},  {137, 124}, {224, 29},  {225, 42},
        {226, 56},  {227, 125}, {228, 97},  {229, 54},  {230, 100}, {231, 126},
    };
    for (const Pair& p : pairs) {
        const auto code = gfx::detail::scan_code_from_usb(p.usb);
        EXPECT_NE(code, 0) << "usb " << p.usb;
        EXPECT_EQ(code, gfx::detail::scan_code_from_linux(p.linux_code)) << "usb " << p.usb << " linux " << p.linux_code;
    }
    for (int usage = 0; usage < 256; ++usage) EXPECT_LT(gfx::detail::scan_code_from_usb(usage), 128) << usage;
    EXPECT_EQ(gfx::detail::scan_code_from_usb(72), 0) << "Pause has no one-byte code";
}

// The browser names keys by their place (KeyboardEvent.code); each must land
// where the same key's Linux code lands, and no name may come twice.
TEST(ScanCodeTables, BrowserKeyNamesAndLinuxTablesAgree) {
    struct Pair {
        const char* dom;
        int linux_code;
    };
    const Pair pairs[] = {
        {"Escape", 1},        {"Digit1", 2},        {"Digit0", 11},        {"Backspace", 14},   {"Tab", 15},
        {"KeyQ", 16},         {"Enter", 28},        {"NumpadEnter", 96},   {"ControlLeft", 29}, {"ControlRight", 97},
        {"KeyA", 30},         {"Backquote", 41},    {"ShiftLeft", 42},     {"Backslash", 43},   {"KeyZ", 44},
        {"KeyM", 50},         {"Slash", 53},        {"NumpadDivide", 98},  {"ShiftRight", 54},  {"AltLeft", 56},
        {"AltRight", 100},    {"Space", 57},        {"CapsLock", 58},      {"F1", 59},          {"F10", 68},
        {"NumLock", 69},      {"Numpad8", 72},      {"ArrowUp", 103},      {"NumpadSubtract", 74},
        {"ArrowLeft", 105},   {"ArrowRight", 106},  {"ArrowDown", 108},    {"Home", 102},       {"End", 107},
        {"PageUp", 104},      {"PageDown", 109},    {"Insert", 110},       {"Delete", 111},     {"NumpadDecimal", 83},
        {"IntlBackslash", 86}, {"F11", 87},         {"F12", 88},           {"MetaLeft", 125},   {"MetaRight", 126},
        {"ContextMenu", 127}, {"NumpadEqual", 117}, {"F13", 183},          {"F24", 194},        {"IntlRo", 89},
        {"IntlYen", 124},     {"NumpadComma", 121}, {"PrintScreen", 99},
    };
    for (const Pair& p : pairs) {
        const auto code = gfx::detail::scan_code_from_dom(p.dom);
        EXPECT_NE(code, 0) << p.dom;
        EXPECT_EQ(code, gfx::detail::scan_code_from_linux(p.linux_code)) << p.dom;
    }
    for (const auto& a : gfx::detail::dom_key_codes) {
        EXPECT_LT(a.scan, 128) << a.code;
        EXPECT_EQ(std::count_if(std::begin(gfx::detail::dom_key_codes), std::end(gfx::detail::dom_key_codes),
                                [&](const auto& b) { return b.code == a.code; }),
                  1)
            << a.code;
    }
    EXPECT_EQ(gfx::detail::scan_code_from_dom("Pause"), 0) << "Pause has no one-byte code";
    EXPECT_EQ(gfx::detail::scan_code_from_dom(""), 0);
}

TEST(PagePlacement, CentredWithBarsAndTheRightFactor) {
    struct Case {
        const char* name;
        int out_w, out_h;
        Scaling scaling;
        Placement expected;
    };
    const Case cases[] = {
        {"same size", 640, 480, Scaling::WholeFromTwice, {0, 0, 640, 480, 1}},
        {"twice each way", 1280, 1024, Scaling::WholeFromTwice, {0, 32, 1280, 960, 2}},
        {"three times, wide", 2560, 1440, Scaling::WholeFromTwice, {320, 0, 1920, 1440, 3}},
        {"under twice: fits by a fraction", 800, 600, Scaling::WholeFromTwice, {0, 0, 800, 600, 0}},
        {"under twice, wide", 1366, 768, Scaling::WholeFromTwice, {171, 0, 1024, 768, 0}},
        {"under twice, tall", 1024, 1024, Scaling::WholeFromTwice, {0, 128, 1024, 768, 0}},
        {"smaller than the page", 320, 200, Scaling::WholeFromTwice, {27, 0, 266, 200, 0}},
        {"twice by width only", 1280, 900, Scaling::WholeFromTwice, {40, 0, 1200, 900, 0}},
        {"whole: centred unscaled", 800, 600, Scaling::Whole, {80, 60, 640, 480, 1}},
        {"whole: twice", 1280, 1024, Scaling::Whole, {0, 32, 1280, 960, 2}},
        {"whole: three times", 2000, 1500, Scaling::Whole, {40, 30, 1920, 1440, 3}},
        {"whole: too small", 639, 1000, Scaling::Whole, {0, 0, 0, 0, 0}},
        {"fills: a phone upright, x1 would leave half", 1170, 2382, Scaling::WholeWhereItFills,
         {0, 752, 1170, 877, 0}},
        {"fills: a phone on its side, x2 is 82%", 2532, 1170, Scaling::WholeWhereItFills, {486, 0, 1560, 1170, 0}},
        {"fills: a desktop page, x2 is 91%", 1400, 1130, Scaling::WholeWhereItFills, {60, 85, 1280, 960, 2}},
        {"fills: full HD, x2 is 89%", 1920, 1080, Scaling::WholeWhereItFills, {320, 60, 1280, 960, 2}},
        {"fills: a small laptop, x1 is 62%", 1366, 768, Scaling::WholeWhereItFills, {171, 0, 1024, 768, 0}},
        {"fills: x2 at 7/8 of the width", 1462, 2000, Scaling::WholeWhereItFills, {91, 520, 1280, 960, 2}},
        {"fills: x2 just under 7/8", 1463, 2000, Scaling::WholeWhereItFills, {0, 451, 1463, 1097, 0}},
        {"fills: smaller than the page", 320, 200, Scaling::WholeWhereItFills, {27, 0, 266, 200, 0}},
        {"fills: exactly the page", 640, 480, Scaling::WholeWhereItFills, {0, 0, 640, 480, 1}},
    };
    for (const Case& c : cases) {
        const Placement p = place_page(page_w, page_h, c.out_w, c.out_h, c.scaling);
        EXPECT_EQ(p.x, c.expected.x) << c.name;
        EXPECT_EQ(p.y, c.expected.y) << c.name;
        EXPECT_EQ(p.width, c.expected.width) << c.name;
        EXPECT_EQ(p.height, c.expected.height) << c.name;
        EXPECT_EQ(p.factor, c.expected.factor) << c.name;
    }
}

// The window on the main monitor: a window the desktop's factor times the
// page (lowered until the monitor holds it) centred on the monitor wherever
// it lies on the desktop, full screen the whole monitor with the page in
// whole factors and black bars, or nothing when the page does not fit.
TEST(PagePlacement, WindowCentredOnTheMonitorOrCoveringIt) {
    struct Case {
        const char* name;
        DesktopArea monitor;
        bool full_screen;
        int desktop_factor;
        bool fits;
        DesktopArea window;
        Placement page;
    };
    const Case cases[] = {
        {"window on a second monitor right of the first", {1920, 0, 1280, 1024}, false, 1, true,
         {2240, 272, 640, 480}, {0, 0, 640, 480, 1}},
        {"window: odd leftovers go right and below", {0, 0, 1365, 767}, false, 1, true, {362, 143, 640, 480},
         {0, 0, 640, 480, 1}},
        {"window: desktop factor 2 fits", {0, 0, 2560, 1440}, false, 2, true, {640, 240, 1280, 960},
         {0, 0, 1280, 960, 2}},
        {"window: desktop factor 2 lowered, the monitor is too low", {0, 0, 1280, 900}, false, 2, true,
         {320, 210, 640, 480}, {0, 0, 640, 480, 1}},
        {"window: factor 3 lowered to 2 on a monitor left of and below the origin", {-2560, 200, 2560, 1400},
         false, 3, true, {-1920, 420, 1280, 960}, {0, 0, 1280, 960, 2}},
        {"window: a factor below 1 counts as 1", {0, 0, 800, 600}, false, 0, true, {80, 60, 640, 480},
         {0, 0, 640, 480, 1}},
        {"window larger than the monitor hangs over it", {100, 0, 600, 401}, false, 2, true,
         {80, -39, 640, 480}, {0, 0, 640, 480, 1}},
        {"full screen: black bars on a larger second monitor", {1920, 0, 1366, 768}, true, 2, true,
         {1920, 0, 1366, 768}, {363, 144, 640, 480, 1}},
        {"full screen: three times", {0, 0, 2560, 1440}, true, 1, true, {0, 0, 2560, 1440},
         {320, 0, 1920, 1440, 3}},
        {"full screen refused: the monitor is too low", {0, 0, 1024, 479}, true, 1, false, {}, {}},
        {"full screen refused: the monitor is too narrow", {1920, 0, 639, 1000}, true, 1, false, {}, {}},
    };
    for (const Case& c : cases) {
        const auto where = place_window(c.monitor, page_w, page_h, c.full_screen, c.desktop_factor);
        ASSERT_EQ(where.has_value(), c.fits) << c.name;
        if (!where) continue;
        EXPECT_EQ(where->window.x, c.window.x) << c.name;
        EXPECT_EQ(where->window.y, c.window.y) << c.name;
        EXPECT_EQ(where->window.width, c.window.width) << c.name;
        EXPECT_EQ(where->window.height, c.window.height) << c.name;
        EXPECT_EQ(where->page.x, c.page.x) << c.name;
        EXPECT_EQ(where->page.y, c.page.y) << c.name;
        EXPECT_EQ(where->page.width, c.page.width) << c.name;
        EXPECT_EQ(where->page.height, c.page.height) << c.name;
        EXPECT_EQ(where->page.factor, c.page.factor) << c.name;
    }
}

TEST(PagePlacement, PointerLandsOnTheOutputPixelsOfItsPagePixel) {
    for (const int size : {640, 800, 1280, 1920, 320}) {
        for (int p = 0; p < page_w; ++p) {
            EXPECT_TRUE(covers(Placement::map(p, page_w, 7, size) - 7, p, size, page_w)) << size << " " << p;
        }
    }
}

TEST(ScanCodeTables, WindowsKeyMessagesGiveFirstSetCodesWithExtendedKeysUnderTheirTwins) {
    struct Case { const char* name; std::uint32_t lparam; int code; };
    const Case cases[] = {
        {"Escape", 0x00010001u, 1},
        {"Escape released (transition and previous-state bits)", 0xC0010001u, 1},
        {"Right arrow (extended)", 0x014D0001u, 77},
        {"keypad 6", 0x004D0001u, 77},
        {"keypad Enter (extended)", 0x011C0001u, 0x1C},
        {"right Alt (extended, Alt held)", 0x21380001u, 0x38},
        {"a repeat of A", 0x401E0001u, 0x1E},
        {"no scan code", 0x00000001u, 0},
        {"a code beyond the table", 0x00F10001u, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(gfx::detail::scan_code_from_windows(c.lparam), c.code) << c.name;
}

// A device that reports the levels of a script, one per restore attempt,
// answers resets and new devices from scripts of their own (the last entry
// repeats), and refuses its page surface a given number of times.
struct ScriptedDevice {
    using Level = gfx::detail::DeviceLevel;
    using Step = gfx::detail::DeviceStep;
    std::vector<Level> levels;
    std::vector<Step> resets;
    std::vector<Step> new_devices;
    int surface_refusals = 0;
    std::size_t attempt = 0;
    bool surface = true;
    std::size_t resets_done = 0, new_devices_made = 0;

    template <class T>
    static T at(const std::vector<T>& script, std::size_t i) { return script[std::min(i, script.size() - 1)]; }
    Level level() const {
        // A new device that was made is ready; the script is the old device's.
        if (new_devices_made > 0 && at(new_devices, new_devices_made - 1) == Step::Done) return Level::Ready;
        return at(levels, attempt);
    }
    void drop_surface() { surface = false; }
    Step reset() { return at(resets, resets_done++); }
    Step make_device() { return at(new_devices, new_devices_made++); }
    bool has_surface() const { return surface; }
    bool make_surface() {
        if (surface_refusals > 0) {
            --surface_refusals;
            return false;
        }
        surface = true;
        return true;
    }
};

// Each case: what the device says at each attempt and how its resets and new
// devices go; then where the attempts end (Restored or GaveUp, and at which
// attempt from 0; Waiting through every attempt) and how many new devices were made.
// A device that fails in the driver, or whose reset its parameters no longer
// fit (the desktop's mode changed meanwhile), is made anew rather than reset
// for ever; a new device refused (video memory short during a driver's
// reset) is tried again, and only when it keeps being refused does the back
// end give up.
TEST(DeviceRecovery, ALostDeviceIsResetOrMadeAgainAndDrawsOnlyWithItsSurface) {
    using Level = gfx::detail::DeviceLevel;
    using Step = gfx::detail::DeviceStep;
    using Outcome = gfx::detail::DeviceRecovery;
    constexpr int give_up = gfx::detail::new_device_refusals_to_give_up;
    struct Case {
        const char* name;
        std::vector<Level> levels;
        std::vector<Step> resets, new_devices;
        int surface_refusals;
        Outcome outcome;
        int at;  // attempt of the outcome; -1: still Waiting after every attempt
        std::size_t new_devices_made;
    };
    const Case cases[] = {
        {"lost, then back and reset", {Level::Lost, Level::Lost, Level::NeedsReset, Level::Ready},
         {Step::Done}, {Step::Done}, 0, Outcome::Restored, 2, 0},
        {"reset, but the surface refused twice", {Level::NeedsReset, Level::Ready}, {Step::Done}, {Step::Done}, 2,
         Outcome::Restored, 2, 0},
        {"the reset comes while the display is taken again", {Level::NeedsReset},
         {Step::NotNow, Step::NotNow, Step::Done}, {Step::Done}, 0, Outcome::Restored, 2, 0},
        {"ready at once", {Level::Ready}, {Step::Done}, {Step::Done}, 0, Outcome::Restored, 0, 0},
        {"the reset refused (the desktop's mode changed): a new device", {Level::NeedsReset}, {Step::Refused},
         {Step::Done}, 0, Outcome::Restored, 0, 1},
        {"a driver failure: a new device", {Level::Lost, Level::Broken}, {Step::Done}, {Step::Done}, 0,
         Outcome::Restored, 1, 1},
        {"a new device while the display is taken waits", {Level::Broken}, {Step::Done},
         {Step::NotNow, Step::NotNow, Step::Done}, 0, Outcome::Restored, 2, 3},
        {"a new device refused a while, then made", {Level::Broken}, {Step::Done},
         {Step::Refused, Step::Refused, Step::NotNow, Step::Refused, Step::Done}, 0, Outcome::Restored, 4, 5},
        {"no new device to be had: give up", {Level::Broken}, {Step::Done}, {Step::Refused}, 0, Outcome::GaveUp,
         give_up - 1, give_up},
        {"reset refused and no new device: give up", {Level::NeedsReset}, {Step::Refused}, {Step::Refused}, 0,
         Outcome::GaveUp, give_up - 1, give_up},
        {"refused, lost a while, refused again: the count goes on", {Level::Broken}, {Step::Done},
         {Step::Refused, Step::NotNow, Step::Refused}, 0, Outcome::GaveUp, give_up, give_up + 1},
        {"lost for good waits", {Level::Lost}, {Step::Done}, {Step::Done}, 0, Outcome::Waiting, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDevice device{c.levels, c.resets, c.new_devices, c.surface_refusals};
        Outcome outcome = Outcome::Waiting;
        int at = -1, refusals = 0;
        for (device.attempt = 0; device.attempt < static_cast<std::size_t>(2 * give_up); ++device.attempt) {
            outcome = gfx::detail::restore_device(device, refusals);
            if (outcome != Outcome::Waiting) {
                at = static_cast<int>(device.attempt);
                break;
            }
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(at, c.at);
        EXPECT_EQ(device.new_devices_made, c.new_devices_made);
        if (outcome == Outcome::Restored) {
            EXPECT_TRUE(device.surface) << "restored without a page surface";
        }
    }
}

}  // namespace
