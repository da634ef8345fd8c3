/*
 * Gets a timestamp by provoking an event on a throwaway, never mapped window, with creation,
 * change, reading and destruction all inside one use of the connection.
 */
#include "x11/X11ServerTime.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quenmire::x11 {

std::optional<std::uint32_t> serverTime(X11Connection& connection) {
    return connection.use([](Display* display) -> std::optional<std::uint32_t> {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly,
                                            CopyFromParent, CWEventMask, &attributes);
        // An empty append changes nothing but is still a change, with its
        // notice.
        XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
        // The check below does not wait, so this round trip must first bring the notice into
        // Xlib's queue.
        XSync(display, False);
        XEvent event;
        std::optional<std::uint32_t> time;
        // Takes only this window's notices, leaving other events queued for their readers; the
        // last one's time wins.
        while (XCheckTypedWindowEvent(display, window, PropertyNotify, &event))
            time = static_cast<std::uint32_t>(event.xproperty.time);
        XDestroyWindow(display, window);
        XSync(display, False);
        return time;
    });
}

} // namespace quenmire::x11
