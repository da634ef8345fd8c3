/*
 * Reads the pointer's place and the held buttons in a single round trip to the X server.
 */
#include "x11/X11Pointer.h"
#include "x11/Uses.h"

#include <X11/Xlib.h>

namespace quenmire::x11 {

std::optional<X11Pointer> queryPointer(_XDisplay* display) {
    Window root = None, child = None;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    // Xlib writes through every one of these pointers, so results not kept need variables too.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask))
        return std::nullopt;
    return X11Pointer{x, y, mask};
}

} // namespace quenmire::x11
