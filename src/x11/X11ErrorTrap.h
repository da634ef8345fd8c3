#pragma once

#include <optional>
#include <string>

namespace quenmire::x11 {

// Catches the X protocol errors (BadMatch, BadWindow...) that Xlib reports
// on the constructing thread while the trap lives, instead of Xlib's default
// handler, which ends the process. Errors that arrive while no trap is set
// are dropped: a late error about a window that has gone is no reason to
// stop serving.
//
// Xlib reports an error when it reads the reply or event stream, so a
// caller that must know whether a request failed calls XSync (or a request
// with a reply) before it asks `error()`.
//
// Threads: a plain owner for the one thread that constructs it; traps nest.
class X11ErrorTrap {
  public:
    struct Error {
        int code = 0;
        int request = 0;
        int minor = 0;
        bool operator==(const Error&) const = default;
    };

    X11ErrorTrap();
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // The first error caught so far.
    const std::optional<Error>& error() const { return error_; }

    // Installs the process's Xlib error handlers once: protocol errors go to
    // the innermost trap of the thread, and the I/O error handler stays
    // quiet (each connection learns of its loss through its own exit
    // handler). Also turns on Xlib's thread support.
    static void installHandlers();

  private:
    // Xlib's handlers, defined beside the trap.
    struct Handlers;
    friend struct Handlers;

    std::optional<Error> error_;
    X11ErrorTrap* outer_;
};

} // namespace quenmire::x11
