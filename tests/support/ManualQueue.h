#pragma once

#include "support/JobQueue.h"
#include "FakeClock.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace TestSupport {

// A JobQueue that runs nothing until the test says so, on the test's thread,
// with delays measured on a FakeClock. Jobs may queue more jobs.
class ManualQueue final : public Support::JobQueue {
public:
    explicit ManualQueue(FakeClock& clock) : clock_(clock) {}

    void async(Job job) override {
        std::lock_guard lock(mutex_);
        jobs_.emplace(std::make_pair(clock_.now(), nextId_++), std::move(job));
    }

    JobId asyncAfter(double seconds, Job job) override {
        std::lock_guard lock(mutex_);
        JobId id = nextId_++;
        jobs_.emplace(std::make_pair(clock_.now() + (seconds > 0 ? seconds : 0), id), std::move(job));
        return id;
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
    // By due time, then in order of queueing.
    std::map<std::pair<double, JobId>, Job> jobs_;
    JobId nextId_ = 1;
};

} // namespace TestSupport
