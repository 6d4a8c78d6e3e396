// What every back end keeps of the keyboard between two samples, in one
// place: which keys are down by first-set scan code, and the latch that lets
// a press read as held at the next sample even when the key was let go of
// before it, so a short tap is never lost.
//
// A back end that knows which keys are down in a way of its own (X11 by its
// key codes, SDL in SDL's keyboard state) uses the latch alone (latch) and
// adds what it knows to the sampled table. Update thread, or under the back
// end's own lock.
#pragma once

#include <cstdint>
#include <cstring>

namespace gfx::detail {

class KeyLatch {
public:
    // A key went down: down and latched until the next sample. Code 0 (no
    // key of the table) and codes above 127 are ignored.
    void press(std::uint8_t code) {
        if (code == 0 || code > 127) return;
        down_[code] = 1;
        latched_[code] = 1;
    }
    // A key came up; its latch, if any, still counts at the next sample.
    void release(std::uint8_t code) {
        if (code <= 127) down_[code] = 0;
    }
    // Sets a key down or up with no latch either way, so the next sample
    // reads exactly that (a key set straight, as a scripted run sets it).
    void hold(std::uint8_t code, bool down) {
        if (code > 127) return;
        down_[code] = down ? 1 : 0;
        latched_[code] = 0;
    }
    // Latches a press without counting the key as down.
    void latch(std::uint8_t code) {
        if (code != 0 && code <= 127) latched_[code] = 1;
    }
    // Forgets the latches (the focus changed): a press made meanwhile went
    // elsewhere. Keys down stay down.
    void clear_latches() { std::memset(latched_, 0, sizeof latched_); }
    // Every key up and no latch.
    void clear() {
        std::memset(down_, 0, sizeof down_);
        clear_latches();
    }
    // table[c] = 1 while c is down or latched, else 0; then clears the latches.
    void sample(std::uint8_t (&table)[128]) {
        for (int c = 0; c < 128; ++c) table[c] = (down_[c] | latched_[c]) != 0 ? 1 : 0;
        clear_latches();
    }

private:
    std::uint8_t down_[128] = {};
    std::uint8_t latched_[128] = {};
};

}  // namespace gfx::detail
