/*
 * Gives delayed main-loop work an id by which it can be cancelled. Cancelling only removes the id;
 * the loop still calls the wrapper, which then finds nothing to run.
 */
#include "tray/MainLoopQueue.h"

namespace quenmire::tray {

support::JobQueue::JobId MainLoopQueue::asyncAfter(double seconds, Job job) {
    JobId id;
    {
        // The id is recorded before the loop gets the work, so the job cannot fall due
        // unregistered.
        std::lock_guard hold(pending_->lock);
        id = ++pending_->last;
        pending_->ids.insert(id);
    }
    loop_->after(seconds, [pending = pending_, id, job = std::move(job)] {
        {
            std::lock_guard hold(pending->lock);
            // Whichever erases the id first, this or cancel, settles whether the job runs.
            if (pending->ids.erase(id) == 0) return;
        }
        // Run with the lock released, so the job may itself call asyncAfter or cancel.
        job();
    });
    return id;
}

bool MainLoopQueue::cancel(JobId id) {
    std::lock_guard hold(pending_->lock);
    return pending_->ids.erase(id) > 0;
}

} // namespace quenmire::tray
