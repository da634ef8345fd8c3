#pragma once

#include "desktop/LinuxDesktopSharer.h"
#include "sharing/HostScreen.h"

#include <functional>
#include <memory>
#include <string>

namespace quenmire::desktop {

// What the Linux server shows its viewers: the part of a run that can be
// swapped: the built-in test picture (SyntheticDesktop) or the X11 desktop of
// the user (LinuxDesktopWatch), which comes and goes while the run lasts.
//
// It is the sharing host's screen for the run's one attempt: the host asks
// `offer()` for every viewer, before its password, so each viewer is served
// what the desktop is at the moment it connects. A run
// starts the desktop once its listeners are up and stops it when the run
// stops; `offer()` may be called from any thread at any time, `start` and
// `stop` come from the run's thread.
class LinuxDesktop : public sharing::HostScreen {
  public:
    // What the run lends a desktop that it starts.
    struct Run {
        // The server's password as the sharer takes it.
        std::function<LinuxDesktopSharer::Password()> password;
        // One line for the server's log, from any thread.
        std::function<void(const std::string& line)> log;
        // Ends the run with a failure (exit status 1), from any thread.
        std::function<void(const std::string& why)> fail;
        // The user's service manager started the run: advice to start it
        // again names the unit.
        bool startedByUserManager = false;
    };

    // The log line that says, when the run starts, what it shows.
    virtual std::string announcement() const = 0;
    // Whether the desktop ends the run once it finds the password unusable,
    // instead of turning viewers away until there is one: a run that starts
    // without a usable password then does not start at all.
    virtual bool endsWithoutPassword() const { return false; }

    // Begins whatever the desktop does while the run lasts.
    virtual void start(Run run) { (void)run; }
    // Closes whatever the desktop holds open; later offers refuse. Once.
    virtual void stop() {}
};

} // namespace quenmire::desktop
