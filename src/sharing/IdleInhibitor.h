#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace quenmire::sharing {

// An inhibition that could not be taken or ended, with the desktop's own
// word for why ("org.freedesktop.DBus.Error.ServiceUnknown", "no X display
// to keep lit").
class IdleInhibitorError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Holds off the desktop's idling while the screen is shared: idle system
// sleep, and the display going dark while someone watches.
//
// Threads: any thread; implementations serialise what they share.
class IdleInhibitor {
  public:
    // One inhibition, in force until released. Dropping it ends it too,
    // quietly.
    class Hold {
      public:
        virtual ~Hold() = default;
        // Ends the inhibition; throws IdleInhibitorError when the desktop
        // refused, after which it is let go all the same. Called once.
        virtual void release() = 0;
    };

    virtual ~IdleInhibitor() = default;
    // Keeps the computer from idling into sleep; `why` is shown to people.
    // Throws IdleInhibitorError when that cannot be done.
    virtual std::unique_ptr<Hold> preventSystemSleep(const std::string& why) = 0;
    // Keeps the display from dimming or blanking. Throws IdleInhibitorError
    // when that cannot be done.
    virtual std::unique_ptr<Hold> keepDisplayOn(const std::string& why) = 0;
};

} // namespace quenmire::sharing
