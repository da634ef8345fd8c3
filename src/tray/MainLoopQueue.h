#pragma once

#include "support/JobQueue.h"
#include "tray/MainLoop.h"

#include <memory>
#include <mutex>
#include <set>

namespace quenmire::tray {

// The main loop as a JobQueue, for the parts that deliver their results to
// a queue (the saved password and its reader). Any thread; a cancelled
// delayed job is dropped when its time comes.
class MainLoopQueue final : public support::JobQueue {
  public:
    explicit MainLoopQueue(std::shared_ptr<MainLoop> loop) : loop_(std::move(loop)) {}

    void async(Job job) override { loop_->post(std::move(job)); }
    JobId asyncAfter(double seconds, Job job) override;
    bool cancel(JobId id) override;

  private:
    struct Pending {
        std::mutex lock;
        std::set<JobId> ids;
        JobId last = 0;
    };
    const std::shared_ptr<MainLoop> loop_;
    const std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

} // namespace quenmire::tray
