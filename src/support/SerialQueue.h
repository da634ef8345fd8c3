#pragma once

#include "support/JobQueue.h"

#include <functional>
#include <memory>
#include <string>

namespace quenmire::support {

// One named thread that runs jobs in order: queued jobs first in, first out,
// and delayed jobs when their time (on the monotonic clock) has come.
//
// Destroying the queue, from any thread including its own, drops the jobs
// that have not started and ends the thread once the running job returns;
// from another thread the destructor waits for that, so nothing the jobs
// captured is touched afterwards.
//
// A job that throws ends itself, never the queue or the process: the queue
// hands one line about it to its owner's `Failed` callback, when there is
// one, and goes on with the next job.
class SerialQueue final : public JobQueue {
  public:
    // Told one line, naming the queue and what the job threw; called on the
    // queue's thread.
    using Failed = std::function<void(const std::string& line)>;

    // `label` names the queue after its job ("listener"); the thread carries
    // it, cut to what Linux keeps (see ThreadName.h).
    explicit SerialQueue(std::string label, Failed failed = {});
    ~SerialQueue() override;

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Job job) override;
    JobId asyncAfter(double seconds, Job job) override;
    bool cancel(JobId id) override;

    // Runs `job` on the queue and waits for it; what it throws is rethrown
    // here, not reported. Must not be called from the queue's own thread.
    void sync(const Job& job);

    // True on the queue's own thread.
    bool isCurrent() const;

    const std::string& label() const { return label_; }

  private:
    struct State;
    static void runLoop(const std::shared_ptr<State>& state, const std::string& label, const Failed& failed);
    static void runOne(const Job& job, const std::string& label, const Failed& failed);

    std::string label_;
    std::shared_ptr<State> state_;
};

} // namespace quenmire::support
