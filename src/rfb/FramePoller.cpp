/*
 * Runs a chain of delayed queue jobs: kick() starts it, and each tick() that still finds a watcher
 * looks and schedules the next. The mutex guards the flag and the loop number; looks and interval
 * calls run outside it.
 */
#include "rfb/FramePoller.h"

#include "support/SerialQueue.h"

#include <algorithm>
#include <cmath>

namespace quenmire::rfb {

namespace {

// Looks never follow each other closer than this, whatever the interval.
constexpr double shortestPause = 0.001;

} // namespace

FramePoller::FramePoller(const std::string& label, Interval interval, Predicate watched, Look look,
                         Predicate lookAtOnce)
    : FramePoller(std::make_shared<support::SerialQueue>(label), std::move(interval), std::move(watched),
                  std::move(look), std::move(lookAtOnce)) {}

FramePoller::FramePoller(std::shared_ptr<support::JobQueue> queue, Interval interval, Predicate watched,
                         Look look, Predicate lookAtOnce)
    : queue_(std::move(queue)), interval_(std::move(interval)), watched_(std::move(watched)),
      look_(std::move(look)), lookAtOnce_(std::move(lookAtOnce)) {}

void FramePoller::kick() {
    std::uint64_t loop;
    {
        std::lock_guard lock(mutex_);
        if (looping_) return;
        looping_ = true;
        loop = ++loop_;
    }
    const bool atOnce = lookAtOnce_ ? lookAtOnce_() : true;
    schedule(atOnce ? 0 : interval_(), loop);
}

void FramePoller::schedule(double after, std::uint64_t loop) {
    // The NaN test is needed because std::max(NaN, 0.0) returns NaN.
    const double delay = std::isnan(after) ? 0 : std::max(after, 0.0);
    queue_->asyncAfter(delay, [weak = weak_from_this(), loop] {
        if (auto self = weak.lock()) self->tick(loop);
    });
}

void FramePoller::tick(std::uint64_t loop) {
    {
        std::lock_guard lock(mutex_);
        if (loop != loop_) return;
        // Asked under the lock that kick() takes: a kick arriving after a false answer finds
        // looping_ cleared and starts a new loop.
        if (!watched_()) {
            looping_ = false;
            return;
        }
        if (!looping_) return;
    }
    look_();
    // The pause counts from the end of the look, and an interval of 0 becomes 1 ms.
    schedule(std::max(interval_(), shortestPause), loop);
}

} // namespace quenmire::rfb
