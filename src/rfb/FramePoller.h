#pragma once

#include "support/JobQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quenmire::rfb {

// A look loop on a serial queue that runs only while someone watches: kicked
// when a watcher arrives, it looks at once (or after one interval), then
// again after every interval, and ends at the first tick that finds nobody
// watching. Each start of the loop takes a new number, and a tick left over
// from an earlier loop does nothing.
//
// Owned by a shared_ptr. Scheduled ticks hold it weakly, so dropping the
// last owner ends the loop; the queue's pending jobs go with it.
//
// Threads: `kick` may be called from any thread; ticks run on the queue.
// `watched` is called with the poller's lock held, so it may take the frame
// generation's lock but must not call back into the poller.
class FramePoller : public std::enable_shared_from_this<FramePoller> {
  public:
    using Interval = std::function<double()>;
    using Predicate = std::function<bool()>;
    using Look = std::function<void()>;

    // Looks on a serial queue of its own named `label`. An empty `lookAtOnce`
    // always looks at once.
    FramePoller(const std::string& label, Interval interval, Predicate watched, Look look,
                Predicate lookAtOnce = {});
    // Looks on `queue`, which must run one job at a time.
    FramePoller(std::shared_ptr<support::JobQueue> queue, Interval interval, Predicate watched, Look look,
                Predicate lookAtOnce = {});

    FramePoller(const FramePoller&) = delete;
    FramePoller& operator=(const FramePoller&) = delete;

    // Starts the loop unless it already runs.
    void kick();

    // Runs `tick(loop)` on the queue once `after` seconds have passed; a
    // negative or not-a-number delay counts as 0.
    void schedule(double after, std::uint64_t loop);

    // One step of loop number `loop`.
    void tick(std::uint64_t loop);

  private:
    std::shared_ptr<support::JobQueue> queue_;
    Interval interval_;
    Predicate watched_;
    Look look_;
    Predicate lookAtOnce_;

    std::mutex mutex_;
    bool looping_ = false;
    std::uint64_t loop_ = 0;
};

} // namespace quenmire::rfb
