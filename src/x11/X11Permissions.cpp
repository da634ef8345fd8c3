/*
 * Answers each question over a connection opened for it alone: `ask` opens the display, runs the
 * question inside `use`, closes the connection and returns the result. An X11Error at any of these
 * steps becomes a plain false, so a caller cannot tell a missing display from a refusal.
 */
#include "x11/X11Permissions.h"

#include "x11/X11Connection.h"
#include "x11/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace quenmire::x11 {

namespace {

// Runs `question` over a fresh connection to `display`; false when the
// display cannot be opened or is lost on the way.
template <class Question> bool ask(const std::string& display, double answerSeconds, Question&& question) {
    if (display.empty()) return false;
    try {
        auto connection = X11Connection::open(display, std::nullopt, {answerSeconds});
        bool granted = connection->use(std::forward<Question>(question));
        connection->close();
        return granted;
    } catch (const X11Error&) {
        return false;
    }
}

} // namespace

X11Permissions::X11Permissions(std::string display, double answerSeconds)
    : display_(std::move(display)), answerSeconds_(answerSeconds) {}

bool X11Permissions::canReadScreen() {
    return ask(display_, answerSeconds_, [](Display* display) {
        // A refused read arrives as a protocol error, which the trap catches. XGetImage waits for
        // its reply, so the error is known by the time it returns and no XSync is needed.
        X11ErrorTrap trap;
        XImage* pixel = XGetImage(display, DefaultRootWindow(display), 0, 0, 1, 1, AllPlanes, ZPixmap);
        if (pixel == nullptr) return false;
        XDestroyImage(pixel);
        return !trap.error();
    });
}

bool X11Permissions::canInjectInput() {
    return ask(display_, answerSeconds_, [](Display* display) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) == True;
    });
}

} // namespace quenmire::x11
