/*
 * Keeps a locked count of running work: enter raises it, the end of the returned Hold lowers it,
 * and waitForNone sleeps until it is zero or the time is up.
 */
#include "support/WorkCount.h"

#include <chrono>

namespace quenmire::support {

WorkCount::Hold::~Hold() {
    // A Hold that was moved from has a null count_, so each piece is counted out once.
    if (count_) count_->leave();
}

std::shared_ptr<WorkCount> WorkCount::make() {
    return std::shared_ptr<WorkCount>(new WorkCount());
}

WorkCount::Hold WorkCount::enter() {
    {
        std::lock_guard guard(lock_);
        ++running_;
    }
    return Hold(shared_from_this());
}

void WorkCount::leave() {
    {
        std::lock_guard guard(lock_);
        --running_;
    }
    // The Hold being destroyed still shares ownership, so the count outlives this call.
    none_.notify_all();
}

bool WorkCount::waitForNone(double seconds) {
    std::unique_lock guard(lock_);
    return none_.wait_for(guard, std::chrono::duration<double>(seconds), [this] { return running_ == 0; });
}

int WorkCount::running() const {
    std::lock_guard guard(lock_);
    return running_;
}

} // namespace quenmire::support
