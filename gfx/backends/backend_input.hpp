// What a back end tells the screen about input and the window, in one place.
// The screen owns one per open screen and hands it to each back end it opens
// (Backend::set_input): the back end only translates its window system's
// events into the facts below, and this object applies the rules that every
// back end shares, so they are written once and cannot drift apart. It is the
// one place that holds which keys are down; the screen reads the keys through
// sample and what to do through report, and nothing else writes either.
//
// The rules:
// - A key press is latched: it reads as held at the next sample even when
//   the key was let go of before it, so a short tap is never lost. A key
//   reads as held while any physical key of its scan code is down (keypad
//   Enter and Enter are both 0x1C): held keys are kept by the window
//   system's own key number, not by scan code.
// - A press is a repeat when the window system says so; where it does not
//   say (Repeat::Unknown), when the key is already held here. Repeats change
//   nothing but the latch.
// - Without the focus no press counts. Losing the focus lets go of every key
//   and latch; on gaining it, a press made meanwhile went elsewhere, and the
//   back end reports what its window system says is held now (keys_held).
// - Alt+Enter (either Enter, with Alt held, not a repeat) asks for a switch
//   of mode and reads as an Enter press too. After one has asked, the next
//   asks only once Enter has been seen up (its release, or a read of the
//   keyboard): a window that replaces the old one may see an Enter still
//   held as a fresh press, and must not switch back at once.
// - A maximise request asks for full screen from a window; full screen left
//   by the window system's own means, from full screen, asks for a window.
//   Alt+Enter and a maximise count only while the window is active (report's
//   `active`); full screen left counts even without the focus, which such a
//   change usually takes with it. Where the screen allows no switch of mode,
//   none asks (the Enter rule above still keeps its memory).
// - The display gone is reported unless the window system's close request
//   came in the same poll (a library that answers a close with its quit
//   message means the close, not a broken connection).
//
// Threads: the thread that runs the screen's update cycles (every Backend
// member runs there). Not thread-safe itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace gfx::detail {

// What the screen acts on after a poll: the outcome of the facts reported
// since the last report.
struct BackendEvents {
    bool focus_changed = false;    // the window gained or lost the focus
    bool switch_asked = false;     // switch between full screen and a window
    bool resend_all_rows = false;  // the display lost what it showed
    std::string display_gone;      // why the display is gone for good; empty while it is there
    // The back end can show the page no more (a display device that cannot be
    // made again), for `why`: it is closed and the next back end takes over,
    // as after a switch of mode that could open neither mode.
    bool gave_up = false;
    std::string why;
};

class BackendInput {
public:
    // The window system's own key numbers run from 0 to key_limit - 1.
    static constexpr int key_limit = 512;

    // What the window system says of a press.
    enum class Repeat { Unknown, No, Yes };

    struct HeldKey {
        int key;            // the window system's key number
        std::uint8_t scan;  // its scan code (0: not in the table)
    };

    // A new window opened, full screen or not, with the focus or without:
    // no key held, no latch, nothing pending; the switch rule's memory of an
    // Enter not yet released stays, since the window replaces another.
    void window_opened(bool full_screen, bool focused);
    // The same surface took or left full screen in place (a browser page's
    // element): it saw every key event before the switch and sees them
    // after, so the keys held and the presses latched stay (a press in the
    // poll that brought the switch still reads at the next sample); nothing
    // pending. Without the focus, as window_opened.
    void window_switched_in_place(bool full_screen, bool focused);

    // Key facts: `key` is the window system's key number (0 to key_limit - 1;
    // others are ignored), `scan` its scan code (0: none). `repeat`: whether
    // the window system calls the press a repeat. `alt`: Alt is held with it.
    void key_down(int key, std::uint8_t scan, Repeat repeat, bool alt);
    void key_up(int key, std::uint8_t scan);
    // A key set straight, with no latch either way, so the next sample reads
    // exactly that: for runs scripted against a driven clock.
    void key_set(int key, std::uint8_t scan, bool down);
    // What the window system says is held now, read after the focus came:
    // replaces the held keys (latches stay).
    void keys_held(std::span<const HeldKey> held);
    // A read of the keyboard (not an event) found every key of `scan` up.
    void key_seen_up(std::uint8_t scan);

    void focus(bool focused);
    void maximise_requested();
    void full_screen_left();
    void close_requested();
    // The display lost what it showed: every row is sent again.
    void contents_lost();
    // The connection to the window system is gone for good.
    void display_gone(std::string_view why);
    // The back end can show the page no more, for `why` (the first one
    // reported until the next report).
    void gave_up(std::string_view why);

    // The screen's: whether a switch of mode may be asked at all (not for a
    // screen opened in a fixed mode). Kept across windows; allowed at first.
    void allow_switch(bool allowed) { switch_allowed_ = allowed; }

    bool focused() const { return focused_; }
    // True while a switch asked by Alt+Enter waits for Enter to be seen up
    // before the next Alt+Enter counts: a back end that can read the
    // keyboard at any moment then reports key_seen_up when it is.
    bool switch_waits_for_enter() const { return !switch_armed_; }

    // The screen's, while the window is active: table[c] = 1 while a key of
    // scan code c is held or was pressed since the last sample, else 0;
    // clears the latches.
    void sample(std::uint8_t (&table)[128]);
    // The screen's, after each poll: what happened since the last report,
    // with the switch rules applied (`active`: the back end's active() now);
    // then forgets it.
    BackendEvents report(bool active);

private:
    void clear_keys();
    void forget_facts();
    bool enter_held() const;

    std::uint8_t held_[key_limit] = {};  // scan code of each held key; 0: up
    std::uint8_t latched_[128] = {};
    bool focused_ = false;
    bool full_screen_ = false;
    bool switch_armed_ = true;
    bool switch_allowed_ = true;
    bool close_pending_ = false;
    // Facts since the last report.
    bool focus_changed_ = false;
    bool switch_key_ = false;      // Alt+Enter
    bool maximise_ = false;        // from a window
    bool full_screen_left_ = false;
    bool contents_lost_ = false;
    std::string display_gone_;
    std::string gave_up_;  // empty: not given up
};

}  // namespace gfx::detail
