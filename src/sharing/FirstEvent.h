#pragma once

#include "network/ListenerEvent.h"
#include "support/JobQueue.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace quenmire::sharing {

// Hands the first event of one listener to the start that waits for it:
// exactly one of the first event, the time-out and a cancellation wins, and
// the others find the event taken. Later events of the same listener never
// reach the start.
//
// Threads: `deliver()` on the listener's queue, the time-out on the timer
// queue, `cancel()` from a stop, `wait()` on the start's thread. The lock is
// never held while calling out. Owned by a shared_ptr; the time-out holds
// it weakly.
class FirstEvent : public std::enable_shared_from_this<FirstEvent> {
  public:
    // True when the event was the first to be taken.
    bool deliver(const network::ListenerEvent& event);
    // Wakes the waiter with no event; nothing changes when one was taken.
    void cancel();
    // The first event, or none when `timeoutSeconds` on `timers` passed
    // first or the wait was cancelled. Returns at once when it was taken.
    std::optional<network::ListenerEvent> wait(double timeoutSeconds, support::JobQueue& timers);

  private:
    bool take(std::optional<network::ListenerEvent> event);

    std::mutex lock_;
    std::condition_variable taken_;
    std::optional<network::ListenerEvent> event_;
    bool isTaken_ = false;
};

} // namespace quenmire::sharing
