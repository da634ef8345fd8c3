/*
 * Keeps a stack of traps for each thread, linked through outer_, so that the process-wide handler
 * can give an error to the innermost trap of the thread it runs on. Traps have to end in the
 * reverse order of their construction, because the destructor simply puts outer_ back.
 */
#include "x11/X11ErrorTrap.h"

#include <mutex>

#include <X11/Xlib.h>

namespace quenmire::x11 {

namespace {

thread_local X11ErrorTrap* innermost = nullptr;

} // namespace

struct X11ErrorTrap::Handlers {
    static int protocolError(Display*, XErrorEvent* error) {
        if (innermost != nullptr && !innermost->error_)
            innermost->error_ = Error{error->error_code, error->request_code, error->minor_code};
        return 0;
    }

    static int ioError(Display*) { return 0; }
};

X11ErrorTrap::X11ErrorTrap() : outer_(innermost) {
    innermost = this;
}

X11ErrorTrap::~X11ErrorTrap() {
    innermost = outer_;
}

void X11ErrorTrap::installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(&Handlers::protocolError);
        XSetIOErrorHandler(&Handlers::ioError);
    });
}

} // namespace quenmire::x11
