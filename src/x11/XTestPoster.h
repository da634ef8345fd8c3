#pragma once

#include "x11/InputPoster.h"
#include "x11/Uses.h"
#include "x11/X11Connection.h"

#include <memory>
#include <optional>

namespace quenmire::x11 {

// Posts keys, buttons and motion to an X server through the XTest
// extension, on a connection of its own: it reads every event that comes on
// it (to follow keyboard map and layout changes and the screen's size), so
// the connection must not be shared with anything that waits for events.
//
// The keyboard is followed without polling: the server's notices of a
// changed map or keyboard (core and keyboard-extension ones) come on the
// connection, and keyboardState() asks the server for the state, so every
// notice sent before it is read by the next keyboardMap().
//
// A lost connection makes every call do nothing (InputPoster's contract).
//
// Threads: one thread at a time (XTestInput's lock).
class XTestPoster final : public InputPoster {
  public:
    // Throws X11Error when the server has no XTest or no keyboard extension.
    explicit XTestPoster(std::shared_ptr<X11Connection> connection);

    KeyboardMap keyboardMap() override;
    KeyboardState keyboardState() override;
    void remapKey(int keycode, std::uint32_t keysym) override;
    ScreenSize screenSize() override;
    void key(int keycode, bool down) override;
    void button(int button, bool down) override;
    void motion(int x, int y) override;
    void flush() override;

  private:
    // Runs `body` on the connection; does nothing once it is lost.
    template <class Body> void use(Body&& body);
    // Takes in the events that came, noting map and size changes.
    void drainEvents(_XDisplay* display);

    const std::shared_ptr<X11Connection> connection_;
    std::optional<KeyboardMap> map_;
    ScreenSize size_;
    int keyboardEvents_ = 0;
};

} // namespace quenmire::x11
