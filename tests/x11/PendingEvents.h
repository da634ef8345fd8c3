#pragma once

#include "x11/X11Connection.h"

#include <X11/Xlib.h>

#include <poll.h>

#include <functional>

namespace LinuxTests {

// Waits up to `milliseconds` for something to come on `connection`, then
// hands every event that has come to `handle`, with the connection's lock
// held: one turn of a test client's event loop.
inline void handlePendingEvents(quenmire::x11::X11Connection& connection, int milliseconds,
                                const std::function<void(Display*, const XEvent&)>& handle) {
    pollfd wait{connection.fileDescriptor(), POLLIN, 0};
    ::poll(&wait, 1, milliseconds);
    connection.use([&](Display* display) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(display, event);
        }
    });
}

} // namespace LinuxTests
