#pragma once

#include "x11/KeyStroke.h"
#include "x11/KeyboardMap.h"
#include "x11/KeyboardState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quenmire::x11 {

// The X server's side of keyboard and pointer injection: what its keyboard
// map and state are, and key, button and motion events posted as if a local
// device made them. XTestPoster is the real one.
//
// After the connection to the X server is lost, every call does nothing and
// the reads answer an empty map, no modifiers, the first group and a 1x1
// screen; a poster that opens a fresh connection answers what the server
// last told meanwhile, and keeps what is posted for the fresh one.
//
// Threads: one thread at a time; `told` (below) comes on a thread of the
// poster's own.
class InputPoster {
  public:
    virtual ~InputPoster() = default;

    // Calls `told` whenever the server tells of a change of the modifiers
    // in effect, whoever made it (the person at the computer too), without
    // waiting for a call here: on a thread of the poster's, with none of the
    // poster's locks held, so that `told` may call it. Never after the
    // poster is destroyed. Set once, before the poster is shared.
    virtual void onModifiersChanged(std::function<void()> told) = 0;

    // The modifiers and the group in effect after every key posted here
    // (`down` is left empty), and the keyboard map as the server had told
    // of it by then: ask for the state first. Neither asks the server while
    // nothing has changed.
    virtual KeyboardState keyboardState() = 0;
    virtual std::shared_ptr<const KeyboardMap> keyboardMap() = 0;
    // Binds `keysym` to `keycode` in every group (a letter with both its
    // cases, the capital on the shifted level), or nothing at all with
    // KeyboardMap::noSymbol. The next keyboardMap() has the binding.
    virtual void remapKey(int keycode, std::uint32_t keysym) = 0;

    struct ScreenSize {
        int width = 1;
        int height = 1;
        bool operator==(const ScreenSize&) const = default;
    };
    virtual ScreenSize screenSize() = 0;

    virtual void key(int keycode, bool down) = 0;
    // Keys pressed and let go around one key, in order: modifiers made or
    // let go for its level and put back after it. They leave the
    // keyboard's state as it was, unless a key among them locks or latches.
    virtual void stroke(const std::vector<KeyAction>& actions) = 0;
    // `button` 1 to 7: the three buttons, then the wheel up, down, left and
    // right.
    virtual void button(int button, bool down) = 0;
    virtual void motion(int x, int y) = 0;
    // Sends what was posted on its way.
    virtual void flush() = 0;
};

} // namespace quenmire::x11
