#pragma once

#include "x11/Uses.h"
#include <optional>

struct _XDisplay;

namespace quenmire::x11 {

// Where the pointer is on the default screen's root window, and the
// buttons and modifiers held (the X state mask).
struct X11Pointer {
    int x = 0;
    int y = 0;
    unsigned mask = 0;

    bool operator==(const X11Pointer&) const = default;
};

// Asks the server; none when the pointer is on another screen. Called with
// the connection's lock held (inside X11Connection::use).
std::optional<X11Pointer> queryPointer(_XDisplay* display);

} // namespace quenmire::x11
