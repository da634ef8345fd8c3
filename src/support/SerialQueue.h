#pragma once

#include "support/JobQueue.h"

#include <memory>
#include <string>

namespace Support {

// One named thread that runs jobs in order: queued jobs first in, first out,
// and delayed jobs when their time (on the monotonic clock) has come.
//
// Destroying the queue, from any thread including its own, drops the jobs
// that have not started and ends the thread once the running job returns;
// from another thread the destructor waits for that, so nothing the jobs
// captured is touched afterwards.
class SerialQueue final : public JobQueue {
public:
    // `label` names the queue ("com.quenmirelabs.server.listener"); the thread
    // carries a shortened form of it (see ThreadName.h).
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Job job) override;
    JobId asyncAfter(double seconds, Job job) override;
    bool cancel(JobId id) override;

    // Runs `job` on the queue and waits for it. Must not be called from the
    // queue's own thread.
    void sync(const Job& job);

    // True on the queue's own thread.
    bool isCurrent() const;

    const std::string& label() const { return label_; }

private:
    struct State;
    static void runLoop(const std::shared_ptr<State>& state, const std::string& label);

    std::string label_;
    std::shared_ptr<State> state_;
};

} // namespace Support
