#include "rfb/FramePoll.h"

#include "rfb/FramePoller.h"
#include "support/SerialQueue.h"

#include <cmath>
#include <stdexcept>

namespace quenmire::rfb {

FramePoll::FramePoll(double interval, Capture capture, support::Clock clock)
    : generation_(std::make_shared<FrameGeneration>()), interval_(interval), capture_(std::move(capture)),
      clock_(std::move(clock)) {
    if (!std::isfinite(interval) || interval < 0) {
        throw std::invalid_argument(
            "a frame poll's interval must be a finite number of seconds, not negative");
    }
}

std::shared_ptr<FramePoll> FramePoll::make(double interval, const std::string& label, Capture capture,
                                           support::Clock clock) {
    // The queue is made after the checks, so a refused interval starts no thread.
    std::shared_ptr<FramePoll> poll(new FramePoll(interval, std::move(capture), std::move(clock)));
    return attach(std::move(poll), std::make_shared<support::SerialQueue>(label));
}

std::shared_ptr<FramePoll> FramePoll::make(double interval, std::shared_ptr<support::JobQueue> queue,
                                           Capture capture, support::Clock clock) {
    std::shared_ptr<FramePoll> poll(new FramePoll(interval, std::move(capture), std::move(clock)));
    return attach(std::move(poll), std::move(queue));
}

std::shared_ptr<FramePoll> FramePoll::attach(std::shared_ptr<FramePoll> poll,
                                             std::shared_ptr<support::JobQueue> queue) {
    std::weak_ptr<FrameGeneration> generation = poll->generation_;
    std::weak_ptr<FramePoll> weakPoll = poll;
    const double interval = poll->interval_;
    auto poller = std::make_shared<FramePoller>(
        std::move(queue), [interval] { return interval; },
        [generation] {
            auto strong = generation.lock();
            return strong && strong->watcherCount() > 0;
        },
        [weakPoll] {
            auto strong = weakPoll.lock();
            if (!strong) return;
            try {
                strong->frame();
            } catch (...) {
                // Nobody on the look loop's queue could act on the failure.
                // Counted as a change, it wakes every watcher: each session
                // then asks for the frame itself and meets the failure on
                // its own thread, where it ends that session.
                strong->generation_->advance();
            }
        });
    poll->generation_->setPoller(std::move(poller));
    return poll;
}

FrameBuffer FramePoll::frame() {
    bool changed = false;
    FrameBuffer result;
    {
        std::lock_guard lock(mutex_);
        const double elapsed = clock_() - lastAt_;
        if (last_ && elapsed >= 0 && elapsed < interval_) return *last_;
        FrameBuffer captured = capture_();
        changed = last_.has_value() && !(captured == *last_);
        last_ = captured;
        lastAt_ = clock_();
        result = std::move(captured);
    }
    if (changed) generation_->advance();
    return result;
}

} // namespace quenmire::rfb
