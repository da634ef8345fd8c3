/*
 * Settles a one-shot race in which delivery, cancellation and the time-out all go through `take`,
 * and the first to set `isTaken_` under the lock fixes the result that `wait` returns.
 */
#include "sharing/FirstEvent.h"

namespace quenmire::sharing {

using network::ListenerEvent;

bool FirstEvent::take(std::optional<ListenerEvent> event) {
    {
        std::lock_guard guard(lock_);
        if (isTaken_) return false;
        isTaken_ = true;
        event_ = std::move(event);
    }
    taken_.notify_all();
    return true;
}

bool FirstEvent::deliver(const ListenerEvent& event) {
    return take(event);
}

void FirstEvent::cancel() {
    take(std::nullopt);
}

std::optional<ListenerEvent> FirstEvent::wait(double timeoutSeconds, support::JobQueue& timers) {
    {
        std::lock_guard guard(lock_);
        if (isTaken_) return event_;
    }
    std::weak_ptr<FirstEvent> weak = weak_from_this();
    const auto timeout = timers.asyncAfter(timeoutSeconds, [weak] {
        if (auto self = weak.lock()) self->take(std::nullopt);
    });
    std::unique_lock guard(lock_);
    // The predicate is tested before sleeping, so an event taken between the check above and this
    // line is not missed.
    taken_.wait(guard, [&] { return isTaken_; });
    auto event = event_;
    guard.unlock();
    timers.cancel(timeout);
    return event;
}

} // namespace quenmire::sharing
