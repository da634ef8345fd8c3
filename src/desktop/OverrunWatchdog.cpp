/*
 * Times a call with a delayed job: `begin` queues a report `limit_` seconds ahead, and `end` marks
 * the call's record finished and cancels the job. The record is shared by both sides and has its
 * own mutex.
 */
#include "desktop/OverrunWatchdog.h"

#include "support/SerialQueue.h"

namespace quenmire::desktop {

OverrunWatchdog::OverrunWatchdog(double limit, OnOverrun onOverrun)
    : OverrunWatchdog(limit, std::move(onOverrun), std::make_shared<support::SerialQueue>(queueLabel)) {}

OverrunWatchdog::OverrunWatchdog(double limit, OnOverrun onOverrun, std::shared_ptr<support::JobQueue> queue)
    : limit_(limit), onOverrun_(std::move(onOverrun)), queue_(std::move(queue)) {}

OverrunWatchdog::Ticket OverrunWatchdog::begin(const std::string& label) {
    auto watch = std::make_shared<Watch>();
    // The job holds copies, not the watchdog, so that it may run while the
    // watchdog goes away.
    const auto job = queue_->asyncAfter(limit_, [watch, label, report = onOverrun_] {
        {
            std::lock_guard lock(watch->mutex);
            if (watch->finished) return;
        }
        if (report) report(label);
    });
    return {watch, job};
}

void OverrunWatchdog::end(const Ticket& ticket) {
    {
        std::lock_guard lock(ticket.watch->mutex);
        // Set before the cancel, which may come too late for a job already started: one that has
        // not passed its check yet then stays silent.
        ticket.watch->finished = true;
    }
    queue_->cancel(ticket.job);
}

} // namespace quenmire::desktop
