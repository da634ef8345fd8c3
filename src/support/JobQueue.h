#pragma once

#include <cstdint>
#include <functional>

namespace quenmire::support {

// Somewhere to run work later: in order, one job at a time, optionally after
// a delay. SerialQueue is the production one; tests use a manual queue whose
// time they move by hand. Every member may be called from any thread.
class JobQueue {
  public:
    using Job = std::function<void()>;
    // Names one delayed job so that it can be cancelled; never 0.
    using JobId = std::uint64_t;

    virtual ~JobQueue() = default;

    // Runs `job` after every job queued before it.
    virtual void async(Job job) = 0;
    // Runs `job` once `seconds` have passed (at once when 0 or less).
    virtual JobId asyncAfter(double seconds, Job job) = 0;
    // Drops a delayed job that has not started; true when it was dropped.
    virtual bool cancel(JobId id) = 0;
};

} // namespace quenmire::support
