#pragma once

#include "support/StopSignals.h"
#include "support/WakeEvent.h"

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include <signal.h>

namespace quenmire::server {

// Why a run of the server ends: SIGTERM, SIGINT or SIGHUP, or a failure that
// one of its parts raised from another thread. The main thread waits for
// either kind of request in one place.
//
// Construct it on the main thread before any other thread exists: it takes
// the stop signals over (support::StopSignals), so every thread started
// afterwards leaves them to it, and it ignores SIGPIPE (sockets are written
// with MSG_NOSIGNAL, but a stray write to a closed pipe must not kill the
// server). The destructor puts the signal mask and SIGPIPE back.
//
// `wait` is the main thread's; `fail` may be called from any thread, any
// number of times (the first failure not yet taken is reported).
class StopRequest {
  public:
    struct Signal {
        // "SIGTERM", "SIGINT" or "SIGHUP".
        std::string name;
        bool operator==(const Signal&) const = default;
    };
    struct Failure {
        std::string why;
        bool operator==(const Failure&) const = default;
    };
    using Reason = std::variant<Signal, Failure>;

    // Throws std::system_error when the signals cannot be taken over.
    StopRequest();
    ~StopRequest();

    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // Blocks until a stop signal arrives or `fail` is called.
    Reason wait();
    // From now on, while the run stops, a stop signal ends the process at
    // once (StopSignals::endAtOnce), on a thread of its own. Once, after
    // `wait`.
    void endAtOnceOnAnotherSignal();
    // Asks the waiting thread to stop the run because of `why`.
    void fail(const std::string& why);

  private:
    support::StopSignals signals_;
    // Rung by `fail`.
    const support::WakeEvent wake_;
    // Rung by the destructor, to end the watch of endAtOnceOnAnotherSignal.
    const support::WakeEvent stopWatching_;
    std::thread watch_;
    struct sigaction previousPipe_ {};

    std::mutex lock_; // guards failures_
    std::deque<std::string> failures_;
};

} // namespace quenmire::server
