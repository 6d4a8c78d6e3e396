// What a back end tells the screen about input and the window, in one place:
// the back end only translates its window system's events into the facts
// below, and this object applies the rules that every back end shares, so
// they are written once and cannot drift apart.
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
// - A maximise request asks for full screen from a window (toggle_requested);
//   full screen left by the window system's own means, from full screen, is
//   reported as such (full_screen_left): the mode follows it even without
//   the focus.
// - The display gone is reported unless the window system's close request
//   came in the same poll (a library that answers a close with its quit
//   message means the close, not a broken connection).
//
// Threads: the update thread (every Backend member runs there), or any
// thread under the back end's own lock (Headless). Not thread-safe itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "gfx/backends/backend.hpp"

namespace gfx::detail {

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
    // The display lost what it showed: every row must be sent again.
    void contents_lost();
    // The connection to the window system is gone for good.
    void display_gone(std::string_view why);

    bool focused() const { return focused_; }
    // True while a switch asked by Alt+Enter waits for Enter to be seen up
    // before the next Alt+Enter counts: a back end that can read the
    // keyboard at any moment then reports key_seen_up when it is.
    bool switch_waits_for_enter() const { return !switch_armed_; }

    // Backend::sample_keys: table[c] = 1 while a key of scan code c is held
    // or was pressed since the last sample, else 0; clears the latches.
    void sample(std::uint8_t (&table)[128]);
    // What happened since the last call, into `events` (fields already set
    // stay set); then forgets it.
    void report(BackendEvents& events);

private:
    void clear_keys();
    bool enter_held() const;

    std::uint8_t held_[key_limit] = {};  // scan code of each held key; 0: up
    std::uint8_t latched_[128] = {};
    bool focused_ = false;
    bool full_screen_ = false;
    bool switch_armed_ = true;
    bool close_pending_ = false;
    BackendEvents pending_;
};

}  // namespace gfx::detail
