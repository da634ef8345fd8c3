#pragma once

#include "tray/TerminationSignal.h"

#include <functional>
#include <memory>
#include <string>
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
// - after watch, the first one: "ending on SIGTERM" goes to `log`, and
//   onTerminate runs on the watching thread. The main thread, where the
//   ending runs, may itself be waiting on an X server that does not answer
//   (the toolkit asks it things): when the ending has not begun
//   `takeInSeconds` later, or one of its steps outlasts what
//   allowEndingStep allowed it, the process exits with status 0 without
//   the rest, saying so through `log`;
// - once one has been taken, or the ending has begun: the process ends at
//   once, as the signal's own action ends it (status 128 + its number),
//   even while the main thread is blocked (the application's log writes
//   each line straight through, so nothing is left in a buffer).
//
// watch and endingBegan may be called from any thread. The destructor stops
// the watching thread; the signals stay blocked.
class SignalfdTermination final : public tray::TerminationSignal {
  public:
    using Log = std::function<void(const std::string& line)>;

    // How long the main thread has to begin the ending after a SIGTERM.
    static constexpr double takeInSeconds = 1.0;

    // Throws std::system_error when the signal cannot be taken over.
    SignalfdTermination();
    explicit SignalfdTermination(Log log, double takeIn = takeInSeconds);
    ~SignalfdTermination() override;
    SignalfdTermination(const SignalfdTermination&) = delete;
    SignalfdTermination& operator=(const SignalfdTermination&) = delete;

    void watch(std::function<void()> onTerminate) override;
    void endingBegan() override;
    void allowEndingStep(double seconds) override;

  private:
    struct Watch;
    std::shared_ptr<Watch> watch_;
    std::thread thread_;
};

} // namespace quenmire::system
