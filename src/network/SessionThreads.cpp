/*
 * Counts running threads against a limit: enter() blocks at the limit, and each call that returns
 * true needs one leave() to free its place.
 */
#include "network/SessionThreads.h"

namespace quenmire::network {

bool SessionThreads::enter() {
    std::unique_lock guard(lock_);
    left_.wait(guard, [&] { return stopped_ || running_ < slots_; });
    // Stopping wins even over a free slot, and nothing is counted.
    if (stopped_) return false;
    ++running_;
    return true;
}

void SessionThreads::leave() {
    {
        std::lock_guard guard(lock_);
        --running_;
    }
    left_.notify_all();
}

void SessionThreads::stop() {
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
    }
    left_.notify_all();
}

} // namespace quenmire::network
