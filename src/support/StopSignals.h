#pragma once

#include "support/FileDescriptor.h"

#include <optional>
#include <string>

#include <signal.h>

namespace quenmire::support {

// The signals that ask either program to end its run in order: SIGTERM
// (the session or the service manager), SIGINT (Ctrl+C) and SIGHUP (the
// terminal closed). They are taken through a signalfd, so that no work ever
// runs inside a signal handler; the owner waits for fd() to turn readable,
// in its own poll beside its other descriptors, and takes the signal.
//
// The signals must be blocked in every thread, or a thread that does not
// block them takes one by its default action and the process ends at once.
// That only holds when they are blocked before the first thread starts: the
// constructor blocks them in the calling thread, so that every thread it
// starts afterwards keeps them blocked; a program that starts threads
// before it makes the watcher calls blockBeforeThreads() first thing in
// main. The destructor puts the calling thread's signal mask back as the
// constructor found it (still blocked, after blockBeforeThreads()).
//
// A signal sent to the process is seen by whichever thread takes it; one
// sent to a single thread (raise) only by that thread. Make and destroy it
// on one thread; take() on one thread at a time.
class StopSignals {
  public:
    // Blocks the three signals for the calling thread and every thread it
    // starts later. Throws std::system_error when it cannot.
    static void blockBeforeThreads();

    // Throws std::system_error when the signals cannot be taken over.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable while a signal waits to be taken.
    int fd() const { return signals_.get(); }
    // The waiting signal's name ("SIGTERM", "SIGINT" or "SIGHUP"), taken;
    // none when none waits.
    std::optional<std::string> take();

    // Ends the process at once, as the named stop signal's own action does
    // (its status 128 + the signal's number): for a signal that comes while
    // a stop is already under way, which means "now", not "in order".
    [[noreturn]] static void endAtOnce(const std::string& name);

  private:
    sigset_t previousMask_{};
    FileDescriptor signals_;
};

} // namespace quenmire::support
