#pragma once

#include "x11/KeyboardState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace quenmire::x11 {

// What each holder of an input (a viewer, or the input itself) has pressed
// and not yet released, so that a key or button two holders hold goes up
// only when both have let go, and a holder that leaves releases its own.
//
// A plain value; its owner's lock guards it.
class InputHolders {
  public:
    // Presses whose releases are still to come but hold no key, kept per
    // holder up to this many; the oldest makes way for a new one.
    static constexpr std::size_t maxTapped = 256;

    struct Held {
        // A key held down for a keysym.
        struct Key {
            std::uint32_t keysym = 0;
            int keycode = 0;
            // A letter held as typed text, as opposed to a function or
            // modifier key; with whether the holder held Shift when it was
            // pressed or renewed, and the keysyms of taps whose releases
            // were charged to it (see XTestInput).
            bool letter = false;
            bool shiftHeld = false;
            std::vector<std::uint32_t> forgottenTaps;
            // When it was pressed, in the holder's presses.
            std::uint64_t pressed = 0;
            bool operator==(const Key&) const = default;
        };
        using Keys = std::vector<Key>;
        // A press typed with a tap, its release still to come: whether the
        // holder held Shift at the press.
        struct Tap {
            std::uint32_t keysym = 0;
            bool shiftHeld = false;
            std::uint64_t pressed = 0;
            bool operator==(const Tap&) const = default;
        };

        // Keys in the order pressed, each key code at most once.
        Keys keys;
        // Tapped presses, oldest first.
        std::vector<Tap> tapped;
        // Per Shift state (index 1 with Shift), the releases already
        // charged to tapped presses of that state.
        std::array<int, 2> upsTaken{};
        // Keysyms whose key went up when Control and Alt came to be held:
        // their repeats and their release do nothing.
        std::set<std::uint32_t> dropped;
        // The presses so far, which number them.
        std::uint64_t presses = 0;
        std::uint8_t buttons = 0;
    };

    // A new holder's number; `viewer` counts it among the viewers.
    int join(bool viewer);
    // Forgets `holder`; what it held is to be released by the caller first.
    void leave(int holder);
    // Whether a viewer is still there.
    bool anyViewer() const;

    Held& of(int holder) { return holders_[holder]; }
    std::map<int, Held>& all() { return holders_; }

    // Whether any holder holds `keycode`.
    bool holdsKey(int keycode) const;
    // Whether a holder other than `holder` holds a button of `mask`.
    bool otherHoldsButton(int holder, std::uint8_t mask) const;
    // Marks the keys any holder holds in `state.down`.
    void fill(KeyboardState& state) const;

    // Notes a tapped press of `keysym` by `holder`, whose release is to do
    // nothing; the oldest is forgotten past maxTapped.
    static void tapped(Held& held, std::uint32_t keysym, bool shiftHeld);
    // Forgets the tapped press at `index`, and one release charged to its
    // Shift state.
    static void forgetTap(Held& held, std::size_t index);
    // Whether `held` holds a Shift key.
    static bool holdsShift(const Held& held);

    // Pressed modifiers of shortcuts (Control, Alt, Meta, Super, Hyper)
    // held by any holder: each keysym with its key code.
    std::vector<std::pair<std::uint32_t, int>> shortcutModifiers() const;

  private:
    std::map<int, Held> holders_;
    std::vector<int> viewers_;
    int next_ = 0;
};

} // namespace quenmire::x11
