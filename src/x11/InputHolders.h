#pragma once

#include "x11/KeyboardState.h"

#include <cstddef>
#include <cstdint>
#include <map>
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
    // holder up to this many.
    static constexpr std::size_t maxTapped = 256;

    struct Held {
        using Keys = std::vector<std::pair<std::uint32_t, int>>;
        // Keys in the order pressed: the keysym and the key code it went to,
        // each key code at most once.
        Keys keys;
        // Presses typed with a tap (a borrowed key, or modifiers changed
        // around the key), whose releases do nothing.
        std::vector<std::uint32_t> tapped;
        std::uint8_t buttons = 0;
    };

    // A new holder's number; `viewer` counts it among the viewers.
    int join(bool viewer);
    // Forgets `holder`; what it held is to be released by the caller first.
    void leave(int holder);
    // Whether a viewer is still there.
    bool anyViewer() const;

    Held& of(int holder) { return holders_[holder]; }
    const std::map<int, Held>& all() const { return holders_; }

    // Whether any holder holds `keycode`.
    bool holdsKey(int keycode) const;
    // Whether a holder other than `holder` holds a button of `mask`.
    bool otherHoldsButton(int holder, std::uint8_t mask) const;
    // Marks the keys any holder holds in `state.down`.
    void fill(KeyboardState& state) const;
    // Notes a tapped press of `keysym`, whose release is to do nothing.
    void tapped(int holder, std::uint32_t keysym);

    // Pressed modifiers of shortcuts (Control, Alt, Meta, Super, Hyper)
    // held by any holder: each keysym with its key code.
    std::vector<std::pair<std::uint32_t, int>> shortcutModifiers() const;

  private:
    std::map<int, Held> holders_;
    std::vector<int> viewers_;
    int next_ = 0;
};

} // namespace quenmire::x11
