// The input rules that every back end shares (BackendInput): sequences of the
// facts a back end reports, and what the screen then sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "gfx/backends/backend_input.hpp"
#include "gfx/backends/shared/window_manager_switch.hpp"

using gfx::detail::BackendEvents;
using gfx::detail::BackendInput;

namespace {

// Each value stands for one call on BackendInput, made by the switch in the test below; a new
// value needs a case there too, or its steps do nothing.
enum class Op {
    Open,        // window_opened(full_screen = flag, focused = !flag2)
    InPlace,     // window_switched_in_place(full_screen = flag, focused = !flag2)
    Down,        // key_down(key, scan, repeat, alt = flag2)
    Up,          // key_up(key, scan)
    Set,         // key_set(key, scan, down = flag)
    Held,        // keys_held({key, scan}), or none when key < 0
    SeenUp,      // key_seen_up(scan)
    Focus,       // focus(flag)
    Maximise,
    FullScreenLeft,
    Close,
    Lost,        // contents_lost
    Gone,        // display_gone("gone")
    GaveUp,      // gave_up("broken"), or gave_up("") when flag
    Fixed,       // allow_switch(false): the screen's mode is fixed
    Sample,      // a sample, thrown away
    Report,      // a report, thrown away
};

using Repeat = BackendInput::Repeat;

// One call and its arguments. What flag and flag2 mean depends on op, and the helpers and the
// table fill the fields by position, so their order must stay. flag2 is turned round for Open and
// InPlace: left false, the window has the focus. For Down it says that Alt is held.
struct Step {
    Op op;
    int key = 0;
    std::uint8_t scan = 0;
    bool flag = false;
    bool flag2 = false;
    Repeat repeat = Repeat::Unknown;
};

// The state after the last step, filled by position: {{scan_a}, true} means that scan_a is held
// and the focus changed. Fields left out are false or empty and are compared as well, so a case
// also fails on an event it does not name.
struct Expected {
    std::vector<int> held;  // scan codes that read as held at the last sample
    bool focus_changed = false;
    bool switch_asked = false;
    bool resend = false;
    std::string gone{};
    std::string gave_up{};  // the reason; empty: not given up
};

// inactive reaches only the last report; Report steps inside a case call the window active.
struct Case {
    const char* name;
    std::vector<Step> steps;  // after a window opened with the focus
    Expected expected;
    bool inactive = false;  // the window is not active at the last report (minimised, say)
};

// Key numbers of a window system in which two keys share scan code 0x1C.
constexpr int a = 30, b = 48, enter = 36, keypad_enter = 104;
// The sample table is indexed by scan code while presses are told apart by key number, so the two
// Enter keys share entry 0x1C.
constexpr std::uint8_t scan_a = 0x1E, scan_b = 0x30, scan_enter = 0x1C;

// A press as X11 reports it (no word on repeats), and as Windows or SDL do.
Step down(int key, std::uint8_t scan, bool alt = false) { return {Op::Down, key, scan, false, alt}; }
Step repeat(int key, std::uint8_t scan, bool alt = false) { return {Op::Down, key, scan, false, alt, Repeat::Yes}; }
// A press marked as new: with Alt and Enter it asks for a switch even when Enter already reads as
// held.
Step fresh(int key, std::uint8_t scan, bool alt = false) { return {Op::Down, key, scan, false, alt, Repeat::No}; }
Step up(int key, std::uint8_t scan) { return {Op::Up, key, scan}; }
// Leaves the repeat unknown, so only the keys already held tell a new press from a repeat: with
// Enter down before, this asks nothing.
Step alt_enter() { return down(enter, scan_enter, true); }
// A false flag has its own meaning for each op: the focus is lost, the new window is not full
// screen, the reason for giving up is "broken".
Step op(Op o, bool flag = false) { return {o, 0, 0, flag}; }
// A switch of mode: what the screen does after one is asked (a report, then a
// new window with the focus).
std::vector<Step> switched(std::vector<Step> before, bool full_screen, std::vector<Step> after) {
    // This report takes away the switch that the earlier steps asked for, so a switch in the
    // expected result can come only from the steps after the new window.
    before.push_back(op(Op::Report));
    before.push_back({Op::Open, 0, 0, full_screen, false});
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

// A tap stays latched until one sample has shown it, so a Sample step uses the latch up before the
// final sample. In the twin key case the latches are gone that way, and 0x1C still reads as held
// because key 104 is down. The cases that pass alt_enter() to switched() check that an Enter held
// across a new window asks nothing more until its release is seen, through key_up, key_seen_up or
// a list of held keys without it.
const Case cases[] = {
    {"a tap reads as held at the next sample", {down(a, scan_a), up(a, scan_a)}, {{scan_a}}},
    {"a held key reads as held at every sample", {down(a, scan_a), op(Op::Sample)}, {{scan_a}}},
    {"a tap reads once", {down(a, scan_a), up(a, scan_a), op(Op::Sample)}, {}},
    {"twin keys: one let go of, the other still holds the code",
     {down(enter, scan_enter), down(keypad_enter, scan_enter), up(enter, scan_enter), op(Op::Sample)},
     {{scan_enter}}},
    {"a window system's repeat keeps the key held",
     {down(a, scan_a), repeat(a, scan_a), op(Op::Sample)}, {{scan_a}}},
    {"keys outside the table are left out",
     {down(BackendInput::key_limit, scan_a), down(-1, scan_b), down(7, 0), down(8, 200)}, {}},
    {"a key set straight reads as set, with no latch",
     {down(a, scan_a), {Op::Set, a, scan_a, false}, {Op::Set, b, scan_b, true}}, {{scan_b}}},
    {"losing the focus lets go of keys and latches",
     {down(a, scan_a), down(b, scan_b), up(b, scan_b), op(Op::Focus, false)}, {{}, true}},
    {"a press without the focus went elsewhere",
     {op(Op::Focus, false), down(a, scan_a), op(Op::Focus, true)}, {{}, true}},
    {"keys held when the focus returns read as held",
     {down(a, scan_a), op(Op::Focus, false), op(Op::Focus, true), {Op::Held, b, scan_b}}, {{scan_b}, true}},
    {"the same focus twice is no change", {op(Op::Focus, true)}, {}},
    {"Alt+Enter asks for a switch and reads as Enter", {alt_enter()}, {{scan_enter}, false, true}},
    {"Alt+keypad Enter too", {down(keypad_enter, scan_enter, true)}, {{scan_enter}, false, true}},
    {"Enter without Alt asks nothing", {down(enter, scan_enter)}, {{scan_enter}}},
    {"a repeat asks nothing", {repeat(enter, scan_enter, true)}, {{scan_enter}}},
    {"Alt pressed while Enter is held asks nothing", {down(enter, scan_enter), alt_enter()}, {{scan_enter}}},
    {"a press the window system calls fresh asks, held or not",
     {repeat(enter, scan_enter, true), fresh(enter, scan_enter, true)}, {{scan_enter}, false, true}},
    {"without the focus Alt+Enter asks nothing", {op(Op::Focus, false), alt_enter()}, {{}, true}},
    {"the new window sees the held Enter as a press: no switch back",
     switched({alt_enter()}, true, {alt_enter()}), {{scan_enter}}},
    {"Enter let go of in the new window: the next Alt+Enter asks",
     switched({alt_enter()}, true, {up(enter, scan_enter), alt_enter()}), {{scan_enter}, false, true}},
    {"Enter's release reaches the new window only: the next Alt+Enter asks",
     switched({alt_enter()}, true, {up(keypad_enter, scan_enter), down(keypad_enter, scan_enter, true)}),
     {{scan_enter}, false, true}},
    {"a read of the keyboard finds Enter up: the next Alt+Enter asks",
     switched({alt_enter()}, true, {{Op::SeenUp, 0, scan_enter}, alt_enter()}), {{scan_enter}, false, true}},
    {"held keys without Enter when the focus comes: the next Alt+Enter asks",
     switched({alt_enter()}, true, {op(Op::Focus, false), op(Op::Focus, true), {Op::Held, -1}, alt_enter()}),
     {{scan_enter}, true, true}},
    {"held keys with Enter when the focus comes: still waiting",
     switched({alt_enter()}, true,
              {op(Op::Focus, false), op(Op::Focus, true), {Op::Held, enter, scan_enter}, alt_enter()}),
     {{scan_enter}, true}},
    {"another key's release does not count as Enter's",
     switched({alt_enter()}, true, {down(a, scan_a), up(a, scan_a), alt_enter()}), {{scan_a, scan_enter}}},
    {"a tap before a new window opens is gone with the old window",
     {fresh(a, scan_a), up(a, scan_a), op(Op::Report), op(Op::Open)}, {}},
    {"a tap in the poll that left full screen in place still reads",
     {op(Op::Report), {Op::InPlace, 0, 0, true}, fresh(a, scan_a), op(Op::FullScreenLeft), up(a, scan_a),
      op(Op::Report), {Op::InPlace, 0, 0, false}},
     {{scan_a}}},
    {"a key held across a switch in place reads as held until let go",
     {fresh(a, scan_a), op(Op::Report), {Op::InPlace, 0, 0, true}, op(Op::Sample)}, {{scan_a}}},
    {"a switch in place without the focus lets go of keys and latches",
     {fresh(a, scan_a), op(Op::Report), {Op::InPlace, 0, 0, true, true}}, {}},
    {"a maximise asks a window for full screen", {op(Op::Maximise)}, {{}, false, true}},
    {"a maximise asks nothing of full screen", switched({}, true, {op(Op::Maximise)}), {}},
    {"full screen left asks for a window", switched({}, true, {op(Op::FullScreenLeft)}), {{}, false, true}},
    {"full screen left asks even without the focus",
     switched({}, true, {op(Op::Focus, false), op(Op::FullScreenLeft)}), {{}, true, true}, true},
    {"a maximise of a window that is not active asks nothing", {op(Op::Maximise)}, {}, true},
    {"Alt+Enter in a window that is no longer active asks nothing", {alt_enter()}, {{scan_enter}}, true},
    {"a fixed mode: Alt+Enter asks nothing", {op(Op::Fixed), alt_enter()}, {{scan_enter}}},
    {"a fixed mode: a maximise asks nothing", {op(Op::Fixed), op(Op::Maximise)}, {}},
    {"a fixed mode: full screen left asks nothing", switched({op(Op::Fixed)}, true, {op(Op::FullScreenLeft)}), {}},
    {"given up, with the first reason", {op(Op::GaveUp), op(Op::GaveUp, true)}, {{}, false, false, false, "", "broken"}},
    {"given up for no reason given", {op(Op::GaveUp, true)}, {{}, false, false, false, "", "it gave up"}},
    {"a window cannot leave full screen", {op(Op::FullScreenLeft)}, {}},
    {"contents lost: every row again", {op(Op::Lost)}, {{}, false, false, true}},
    {"the display gone", {op(Op::Gone)}, {{}, false, false, false, "gone"}},
    {"a quit that follows a close request is the close", {op(Op::Close), op(Op::Gone)}, {}},
    {"a close in an earlier poll does not hide the display going",
     {op(Op::Close), op(Op::Report), op(Op::Gone)}, {{}, false, false, false, "gone"}},
    {"a report forgets what it reported", {op(Op::Gone), alt_enter(), op(Op::Lost), op(Op::Report)},
     {{scan_enter}}},
};

// GoogleTest finds this overload through the namespace of Case and prints the name in failure
// messages instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BackendInputRules : public ::testing::TestWithParam<Case> {};

TEST_P(BackendInputRules, FactsGiveTheKeysAndEvents) {
    const Case& c = GetParam();
    BackendInput input;
    // Every case starts in a window with the focus, so focus(true) as a first step is no change
    // and presses count at once.
    input.window_opened(false, true);
    // Not initialised: the loop that reads it relies on sample writing all 128 entries.
    std::uint8_t table[128];
    for (const Step& s : c.steps) {
        switch (s.op) {
            case Op::Open: input.window_opened(s.flag, !s.flag2); break;
            case Op::InPlace: input.window_switched_in_place(s.flag, !s.flag2); break;
            case Op::Down: input.key_down(s.key, s.scan, s.repeat, s.flag2); break;
            case Op::Up: input.key_up(s.key, s.scan); break;
            case Op::Set: input.key_set(s.key, s.scan, s.flag); break;
            // The braces give held its own scope; without them the later case labels would jump
            // past its initialisation, which does not compile.
            case Op::Held: {
                const BackendInput::HeldKey held{s.key, s.scan};
                // A negative key means a read of the keyboard that found no key down. That differs
                // from no read at all, since it also shows that Enter is up. The span points at
                // held and is good only for this call.
                input.keys_held(s.key < 0 ? std::span<const BackendInput::HeldKey>{} : std::span{&held, 1});
                break;
            }
            case Op::SeenUp: input.key_seen_up(s.scan); break;
            case Op::Focus: input.focus(s.flag); break;
            case Op::Maximise: input.maximise_requested(); break;
            case Op::FullScreenLeft: input.full_screen_left(); break;
            case Op::Close: input.close_requested(); break;
            case Op::Lost: input.contents_lost(); break;
            case Op::Gone: input.display_gone("gone"); break;
            // An empty reason must come back as BackendInput's own text, "it gave up".
            case Op::GaveUp: input.gave_up(s.flag ? "" : "broken"); break;
            case Op::Fixed: input.allow_switch(false); break;
            case Op::Sample: input.sample(table); break;
            // Only events that come after the last such step are left for the final report.
            case Op::Report: (void)input.report(true); break;
        }
    }
    input.sample(table);
    std::vector<int> held;
    for (int code = 0; code < 128; ++code) {
        if (table[code] != 0) held.push_back(code);
    }
    std::vector<int> expected_held = c.expected.held;
    // Cases may list codes in any order: {scan_a, scan_enter} is 0x1E, 0x1C and must become 0x1C,
    // 0x1E to match the list collected by rising code.
    std::sort(expected_held.begin(), expected_held.end());
    EXPECT_EQ(held, expected_held);
    // An inactive window drops a switch asked for by a maximise or Alt+Enter, yet still reports
    // one asked for by leaving full screen.
    const BackendEvents events = input.report(!c.inactive);
    EXPECT_EQ(events.focus_changed, c.expected.focus_changed);
    EXPECT_EQ(events.switch_asked, c.expected.switch_asked);
    EXPECT_EQ(events.resend_all_rows, c.expected.resend);
    EXPECT_EQ(events.display_gone, c.expected.gone);
    EXPECT_EQ(events.gave_up, !c.expected.gave_up.empty());
    EXPECT_EQ(events.why, c.expected.gave_up);
}

// GoogleTest accepts only letters, digits and underscores in these names, and no two alike. Other
// characters are dropped and the next letter becomes a capital: "Alt+keypad Enter too" gives
// "AltKeypadEnterToo". Two case names that differ only in spaces or punctuation would therefore
// clash.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p != 0; ++p) {
        const char ch = *p;
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
            name += upper && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Facts, BackendInputRules, ::testing::ValuesIn(cases), case_name);

// A sample clears the latches but not what the report holds, and a report
// clears the events but not the keys: the screen calls them at different
// moments of a cycle.
TEST(BackendInput, SampleAndReportAreIndependent) {
    BackendInput input;
    input.window_opened(false, true);
    input.key_down(enter, scan_enter, Repeat::No, true);
    // Released before any sample, so only the latch can make the key read as held below.
    input.key_up(enter, scan_enter);
    std::uint8_t table[128];
    input.sample(table);
    EXPECT_EQ(table[scan_enter], 1) << "the tap, latched";
    EXPECT_TRUE(input.report(true).switch_asked) << "sampling kept the switch asked for";
    // The latch went with the first sample, and the report in between did not bring it back.
    input.sample(table);
    EXPECT_EQ(table[scan_enter], 0);
    EXPECT_FALSE(input.report(true).switch_asked) << "reported once";
}

// A window manager's state turned into a switch of mode: only a change to
// maximised or full screen asks, once, and only after the window manager has
// placed the window (the first state read and the first `placing` after a map
// ask nothing).
TEST(WindowManagerSwitch, OnlyAChangeAfterPlacingAsks) {
    using gfx::detail::WindowManagerState;
    using gfx::detail::WindowManagerSwitch;
    using namespace std::chrono_literals;
    // Map and Reset are calls on the object; the others are window states handed to read.
    enum What { Map, Reset, Normal, Maximised, FullScreenState, Minimised };
    struct Read {
        What what;
        std::chrono::milliseconds at;  // after the start
        bool in_full_screen = false;   // the window is full screen already
        bool asks = false;
    };
    // This array hides the table of the same name above. Its times lie on both sides of the
    // placing period: a change 300 ms after the map asks nothing, one at 3000 ms does. Going from
    // one asking state to the other is no change: in the case that is full screen already,
    // Maximised at 3500 ms follows FullScreenState and asks nothing.
    const struct {
        const char* name;
        std::vector<Read> reads;
    } cases[] = {
        {"the first state read asks nothing", {{Map, 0ms}, {Maximised, 3000ms}, {Maximised, 4000ms}}},
        {"a maximise after placing asks once",
         {{Map, 0ms}, {Normal, 2500ms}, {Maximised, 3000ms, false, true}, {Maximised, 3500ms}}},
        {"the window manager's full-screen state asks too",
         {{Map, 0ms}, {Normal, 2500ms}, {FullScreenState, 3000ms, false, true}}},
        {"a tiler's second write while placing asks nothing",
         {{Map, 0ms}, {Normal, 100ms}, {Maximised, 300ms}, {Maximised, 3000ms}}},
        {"a full-screen window is not asked into full screen",
         {{Map, 0ms}, {Normal, 2500ms}, {FullScreenState, 3000ms, true, false}, {Maximised, 3500ms}}},
        {"maximised again after a restore asks again",
         {{Map, 0ms}, {Normal, 2500ms}, {Maximised, 3000ms, false, true}, {Normal, 3500ms},
          {Maximised, 4000ms, false, true}}},
        {"minimised is no request", {{Map, 0ms}, {Normal, 2500ms}, {Minimised, 3000ms}}},
        {"a new map starts the placing again",
         {{Map, 0ms}, {Normal, 2500ms}, {Map, 5000ms}, {Maximised, 5500ms}, {Normal, 8000ms},
          {Maximised, 8500ms, false, true}}},
        {"after a reset the first read asks nothing",
         {{Map, 0ms}, {Normal, 2500ms}, {Reset, 2600ms}, {Map, 2600ms}, {Maximised, 5000ms}}},
    };
    // Read once; every time in the table is added to it, so nothing sleeps and the result does not
    // depend on how fast the test runs.
    const auto start = WindowManagerSwitch::Clock::now();
    for (const auto& c : cases) {
        WindowManagerSwitch request;
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            const Read& r = c.reads[i];
            const auto now = start + r.at;
            if (r.what == Map) {
                request.mapped(now);
                continue;
            }
            if (r.what == Reset) {
                request.reset();
                continue;
            }
            // At most one of the three is set; Normal leaves all of them false.
            WindowManagerState state;
            state.maximised = r.what == Maximised;
            state.full_screen = r.what == FullScreenState;
            state.hidden = r.what == Minimised;
            // A failure does not stop the loop. The step number counts from 0 and includes Map and
            // Reset, so in the second case the maximise that asks is step 2.
            EXPECT_EQ(request.read(state, r.in_full_screen, now), r.asks) << c.name << ", step " << i;
        }
    }
}

}  // namespace
