#pragma once

#include "tray/TerminationSignal.h"

#include <memory>
#include <thread>

namespace quenmire::system {

// SIGTERM, SIGINT (Ctrl+C) and SIGHUP (the terminal closed), taken
// (support::StopSignals) on a watching thread of its own, so that the signal
// is seen even while the main thread is blocked. The three mean the same:
// end the run in order; "SIGTERM" below stands for any of them.
//
// The signals must be blocked in every thread, which only holds when they
// are blocked before the first thread starts: the program calls
// support::StopSignals::blockBeforeThreads() first thing in main. The
// constructor blocks them in the calling thread as well and starts the
// watching thread.
//
// What a SIGTERM does, by when it arrives:
// - before watch: the process exits at once with status 0 (nothing has
//   been started yet that an orderly ending would have to put away);
// - after watch and before endingBegan: onTerminate runs on the watching
//   thread, once for each SIGTERM;
// - after endingBegan: the process exits at once with status 0 (_exit: the
//   application's log writes each line straight through, so nothing is left
//   in a buffer).
//
// watch and endingBegan may be called from any thread. The destructor stops
// the watching thread; the signals stay blocked.
class SignalfdTermination final : public tray::TerminationSignal {
  public:
    // Throws std::system_error when the signal cannot be taken over.
    SignalfdTermination();
    ~SignalfdTermination() override;
    SignalfdTermination(const SignalfdTermination&) = delete;
    SignalfdTermination& operator=(const SignalfdTermination&) = delete;

    void watch(std::function<void()> onTerminate) override;
    void endingBegan() override;

  private:
    struct Watch;
    std::shared_ptr<Watch> watch_;
    std::thread thread_;
};

} // namespace quenmire::system
