#pragma once

#include "FakeClock.h"
#include "support/JobQueue.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace TestSupport {

// A JobQueue that runs nothing until the test says so, on the test's thread,
// with delays measured on a FakeClock. Jobs may queue more jobs. Another
// thread may queue jobs while the test waits for them (`waitForQueued`), so
// that a test can tell when a component has begun a timed wait.
class ManualQueue final : public quenmire::support::JobQueue {
  public:
    explicit ManualQueue(FakeClock& clock) : clock_(clock) {}

    void async(Job job) override { asyncAfter(0, std::move(job)); }

    JobId asyncAfter(double seconds, Job job) override {
        JobId id;
        {
            std::lock_guard lock(mutex_);
            id = nextId_++;
            jobs_.emplace(std::make_pair(clock_.now() + (seconds > 0 ? seconds : 0), id), std::move(job));
            delays_.push_back(seconds);
        }
        queued_.notify_all();
        return id;
    }

    // The delay of every job queued so far, in order (0 for `async`).
    std::vector<double> delays() const {
        std::lock_guard lock(mutex_);
        return delays_;
    }

    // Waits, in real time up to `seconds`, until `count` jobs have been
    // queued since the queue was made; false when the time passes first.
    bool waitForQueued(std::size_t count, double seconds = 20) const {
        std::unique_lock lock(mutex_);
        return queued_.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&] { return delays_.size() >= count; });
    }

    bool cancel(JobId id) override {
        std::lock_guard lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
            if (it->first.second == id) {
                jobs_.erase(it);
                return true;
            }
        }
        return false;
    }

    // Runs, in order, every job that is due at the clock's present time,
    // including jobs those jobs queue. Returns how many ran.
    int runDue() {
        int ran = 0;
        for (;;) {
            Job job;
            {
                std::lock_guard lock(mutex_);
                auto first = jobs_.begin();
                if (first == jobs_.end() || first->first.first > clock_.now()) return ran;
                job = std::move(first->second);
                jobs_.erase(first);
            }
            job();
            ++ran;
        }
    }

    // Moves the clock forward by `seconds`, stopping at each job's due time
    // to run it, so that jobs see the time they were due at.
    int advance(double seconds) {
        double until = clock_.now() + seconds;
        int ran = runDue();
        for (;;) {
            double due;
            {
                std::lock_guard lock(mutex_);
                if (jobs_.empty() || jobs_.begin()->first.first > until) break;
                due = jobs_.begin()->first.first;
            }
            if (due > clock_.now()) clock_.set(due);
            ran += runDue();
        }
        clock_.set(until);
        return ran;
    }

    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }

  private:
    FakeClock& clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable queued_;
    std::vector<double> delays_;
    // By due time, then in order of queueing.
    std::map<std::pair<double, JobId>, Job> jobs_;
    JobId nextId_ = 1;
};

} // namespace TestSupport
