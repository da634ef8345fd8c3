#pragma once

#include <functional>

namespace quenmire::tray {

// The request to end the run (SIGTERM, and on a terminal Ctrl+C's SIGINT
// and a hang-up's SIGHUP), watched on a thread of its own (the signals are
// blocked in every thread before any starts, so no other thread takes one).
//
// watch is called once, from the main thread, before endingBegan. endingBegan
// may be called from any thread, any number of times.
class TerminationSignal {
  public:
    virtual ~TerminationSignal() = default;
    // onTerminate runs on the watching thread for a SIGTERM that arrives before endingBegan(); the controller
    // hops to the main loop.
    virtual void watch(std::function<void()> onTerminate) = 0;
    // From now on a SIGTERM ends the process at once, even while the main thread is blocked.
    virtual void endingBegan() = 0;
    // The ending's next step may take `seconds` from now; one that takes longer (waiting on an X server that
    // does not answer) ends the process without the rest. Main thread.
    virtual void allowEndingStep(double seconds) { (void)seconds; }
};

} // namespace quenmire::tray
