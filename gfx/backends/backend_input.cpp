/*
 * Gathers what a back end says about keys, focus and the window, and hands it on in two ways:
 * sample fills a key table indexed by scan code, and report returns the other facts once and
 * forgets them. Keys are kept twice: held_ maps the back end's key number to the scan code it is
 * down with (0 for up), while latched_ marks scan codes pressed since the last sample. A separate
 * arming flag lets one press of Alt+Enter ask for only one switch of mode.
 */
#include "gfx/backends/backend_input.hpp"

#include <cstring>
#include <utility>

#include "gfx/backends/shared/scan_codes.hpp"

namespace gfx::detail {
namespace {

bool known_key(int key) { return key >= 0 && key < BackendInput::key_limit; }

}  // namespace

void BackendInput::clear_keys() {
    std::memset(held_, 0, sizeof held_);
    std::memset(latched_, 0, sizeof latched_);
}

bool BackendInput::enter_held() const {
    for (const std::uint8_t scan : held_) {
        if (scan == scan_enter) return true;
    }
    return false;
}

void BackendInput::forget_facts() {
    close_pending_ = false;
    focus_changed_ = switch_key_ = maximise_ = full_screen_left_ = contents_lost_ = false;
    display_gone_.clear();
    gave_up_.clear();
}

void BackendInput::window_opened(bool full_screen, bool focused) {
    clear_keys();
    full_screen_ = full_screen;
    focused_ = focused;
    forget_facts();
}

// Unlike window_opened, keeps keys that are down when the window still has the focus.
void BackendInput::window_switched_in_place(bool full_screen, bool focused) {
    if (!focused) clear_keys();
    full_screen_ = full_screen;
    focused_ = focused;
    forget_facts();
}

void BackendInput::key_down(int key, std::uint8_t scan, Repeat repeat, bool alt) {
    // A press that reaches a window without the focus went elsewhere.
    if (!known_key(key) || !focused_ || scan == 0 || scan > 127) return;
    // Must be read before held_ is overwritten below: with Repeat::Unknown, a key already held
    // counts as repeating.
    const bool repeated = repeat == Repeat::Yes || (repeat == Repeat::Unknown && held_[key] != 0);
    held_[key] = scan;
    latched_[scan] = 1;
    if (scan != scan_enter || !alt || repeated || !switch_armed_) return;
    switch_key_ = true;
    switch_armed_ = false;
}

void BackendInput::key_up(int key, std::uint8_t scan) {
    if (!known_key(key)) return;
    held_[key] = 0;
    // Known by its code, not by the held table: the press may have reached
    // a window that the switch has replaced since.
    if (scan == scan_enter && !enter_held()) switch_armed_ = true;
}

// Sets a state rather than recording a press: it drops the latch, so a key set down and up between
// samples leaves no trace, and it never asks for a switch.
void BackendInput::key_set(int key, std::uint8_t scan, bool down) {
    if (!known_key(key) || scan > 127) return;
    held_[key] = down ? scan : 0;
    latched_[scan] = 0;
    if (!down && scan == scan_enter && !enter_held()) switch_armed_ = true;
}

void BackendInput::keys_held(std::span<const HeldKey> held) {
    std::memset(held_, 0, sizeof held_);
    for (const HeldKey& k : held) {
        if (known_key(k.key) && k.scan <= 127) held_[k.key] = k.scan;
    }
    if (!enter_held()) switch_armed_ = true;
}

// Releases by scan code alone, clearing every key held with it; 0 is refused because it marks a
// free slot.
void BackendInput::key_seen_up(std::uint8_t scan) {
    if (scan == 0) return;
    for (std::uint8_t& s : held_) {
        if (s == scan) s = 0;
    }
    if (scan == scan_enter) switch_armed_ = true;
}

void BackendInput::focus(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    focus_changed_ = true;
    if (!focused) {
        clear_keys();
    } else {
        std::memset(latched_, 0, sizeof latched_);
    }
}

void BackendInput::maximise_requested() {
    if (!full_screen_) maximise_ = true;
}

void BackendInput::full_screen_left() {
    if (full_screen_) full_screen_left_ = true;
}

void BackendInput::close_requested() { close_pending_ = true; }

void BackendInput::contents_lost() { contents_lost_ = true; }

void BackendInput::display_gone(std::string_view why) {
    // Once a close is pending, losing the display is not reported.
    if (close_pending_) return;
    if (display_gone_.empty()) display_gone_ = why.empty() ? "the window system ended" : why;
}

void BackendInput::gave_up(std::string_view why) {
    if (gave_up_.empty()) gave_up_ = why.empty() ? "it gave up" : why;
}

// A tap shorter than the sampling interval still shows: scan 30 pressed and released between
// samples gives table[30] = 1 once, then 0.
void BackendInput::sample(std::uint8_t (&table)[128]) {
    for (int c = 0; c < 128; ++c) table[c] = latched_[c];
    for (const std::uint8_t scan : held_) {
        if (scan != 0) table[scan] = 1;
    }
    std::memset(latched_, 0, sizeof latched_);
}

BackendEvents BackendInput::report(bool active) {
    BackendEvents events;
    events.focus_changed = focus_changed_;
    // A key or maximise request made while inactive is dropped, not postponed, since forget_facts
    // clears it below; full screen left counts regardless.
    events.switch_asked = switch_allowed_ && (((switch_key_ || maximise_) && active) || full_screen_left_);
    events.resend_all_rows = contents_lost_;
    events.display_gone = std::move(display_gone_);
    // Tested before the move on the next line empties the string.
    events.gave_up = !gave_up_.empty();
    events.why = std::move(gave_up_);
    forget_facts();
    return events;
}

}  // namespace gfx::detail
