#pragma once

#include "x11/KeyboardMap.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quenmire::x11 {

// The spare keys an input has bound to characters that no key of the
// desktop's keyboard types, least recently used first.
//
// Only a character is ever bound: a printable Latin-1 or legacy keysym
// that Xlib names, a dead key, or the Unicode keysym of a character (never
// a control or a surrogate), whose binding the server's compatibility map
// gives no action. Keysyms that act on the X server (Terminate_Server, the
// AccessX and Pointer_EnableKeys toggles, the XFree86 virtual-terminal and
// grab keysyms) are function keysyms, never characters, and the server's
// own interpretations are asked as well, so that a character to which the
// desktop's compatibility map gives an action is not bound either. Besides
// characters only the keypad's keysyms are bound (KP_1 while Num Lock is
// off and no level of the keypad's keys gives it otherwise), when their
// action is at most the pointer's, which the server performs only under
// Mouse Keys, as it does for the desktop's own keypad.
//
// A plain value; its owner's lock guards it.
class BorrowedKeys {
  public:
    static constexpr int capacity = 10;

    // Whether `keysym` may be bound to a spare key of `map`.
    static bool bindable(std::uint32_t keysym, const KeyboardMap& map);

    // The key to bind next: an empty key while fewer than `capacity` are
    // borrowed, else the least recently used borrowed key that `held` says
    // nobody holds; none when there is neither.
    std::optional<int> next(const KeyboardMap& map, const std::function<bool(int keycode)>& held) const;
    // `keycode` now types `keysym`, and is the most recently used.
    void bound(int keycode, std::uint32_t keysym);
    // `keycode`, when borrowed, becomes the most recently used.
    void used(int keycode);
    bool isBorrowed(int keycode) const;
    bool empty() const { return keys_.empty(); }
    // Forgets every borrowed key and returns their codes, to be given their
    // empty mapping back.
    std::vector<int> takeAll();

  private:
    // (key code, keysym), least recently used first.
    std::vector<std::pair<int, std::uint32_t>> keys_;
};

} // namespace quenmire::x11
