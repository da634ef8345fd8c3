#pragma once

#include "support/JobQueue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace quenmire::desktop {

// Reports a call that takes too long, such as an X11 call that hangs on a
// stuck X server: `run` runs its body on the caller's thread, and when the
// body has not returned `limit` seconds later, `onOverrun` is told its label
// once, on the watchdog's queue, while the body goes on. The body is never
// interrupted.
//
// Shared (std::shared_ptr); any thread may call `run`, several at once.
// `onOverrun` may be called from the queue's thread at any time until the
// watchdog is destroyed.
class OverrunWatchdog {
  public:
    using OnOverrun = std::function<void(const std::string& label)>;

    static constexpr const char* queueLabel = "overrun-watchdog";

    // Reports on a SerialQueue of its own, labelled `queueLabel`.
    OverrunWatchdog(double limit, OnOverrun onOverrun);
    // Reports on `queue` (tests pass a manual one).
    OverrunWatchdog(double limit, OnOverrun onOverrun, std::shared_ptr<support::JobQueue> queue);

    OverrunWatchdog(const OverrunWatchdog&) = delete;
    OverrunWatchdog& operator=(const OverrunWatchdog&) = delete;

    double limit() const { return limit_; }

    // Runs `body` under watch and passes its result, or its exception, on.
    template <typename Body> decltype(auto) run(const std::string& label, Body&& body) {
        Finish finish{*this, begin(label)};
        return std::forward<Body>(body)();
    }

  private:
    // One run's record: whether its body has finished.
    struct Watch {
        std::mutex mutex;
        bool finished = false;
    };
    struct Ticket {
        std::shared_ptr<Watch> watch;
        support::JobQueue::JobId job = 0;
    };
    // Ends the watch when the body returns or throws.
    struct Finish {
        OverrunWatchdog& watchdog;
        Ticket ticket;
        ~Finish() { watchdog.end(ticket); }
    };

    Ticket begin(const std::string& label);
    void end(const Ticket& ticket);

    double limit_;
    OnOverrun onOverrun_;
    std::shared_ptr<support::JobQueue> queue_;
};

} // namespace quenmire::desktop
