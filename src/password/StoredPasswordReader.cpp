/*
 * Answers many callers from one store read at a time, each with its own deadline. A call joins the
 * waiters, starts a read only if none is running, and schedules its own expiry. The lock settles
 * whether the read or the deadline comes first: a caller gets either one answer, or a time-out and
 * then the late result once the read ends. The queued jobs share the state by pointer and do not
 * refer to the reader itself.
 */
#include "password/StoredPasswordReader.h"

#include "support/SerialQueue.h"

#include <algorithm>
#include <cmath>

namespace quenmire::password {

StoredPassword StoredPasswordReader::Delivery::password() const {
    if (const auto* answer = std::get_if<Answer>(&value)) return answer->password;
    if (const auto* late = std::get_if<Late>(&value)) return late->password;
    return StoredPassword::unreadable(StoredPassword::Unreadable::timedOut());
}

// A negative, infinite or NaN deadline becomes 0, so the time-out is due at once rather than
// never.
StoredPasswordReader::StoredPasswordReader(std::shared_ptr<SharingPasswordStore> store, double deadline,
                                           std::shared_ptr<support::JobQueue> deliveryQueue,
                                           std::shared_ptr<support::JobQueue> readQueue)
    : store_(std::move(store)), deadline_(std::isfinite(deadline) ? std::max(deadline, 0.0) : 0.0),
      readQueue_(readQueue ? std::move(readQueue) : std::make_shared<support::SerialQueue>(readQueueLabel)),
      deliveryQueue_(std::move(deliveryQueue)), shared_(std::make_shared<Shared>()) {}

void StoredPasswordReader::readWithDeadline(Deliver deliver) {
    int id;
    bool mustStart;
    {
        // Joining the list and claiming the read happen in one hold of the lock, so two calls at
        // the same moment cannot both start a read.
        std::lock_guard guard(shared_->lock);
        id = ++shared_->lastID;
        shared_->waiters.push_back(Waiter{id, std::move(deliver), false});
        mustStart = !shared_->reading;
        shared_->reading = true;
    }
    if (mustStart) {
        readQueue_->async([store = store_, shared = shared_, deliveryQueue = deliveryQueue_] {
            StoredPassword p = store->read();
            finish(*shared, *deliveryQueue, p);
        });
    }
    // Held weakly: a job the queue holds must not keep the queue alive.
    deliveryQueue_->asyncAfter(deadline_, [shared = shared_, weakQueue = std::weak_ptr(deliveryQueue_), id] {
        if (auto deliveryQueue = weakQueue.lock()) expire(*shared, *deliveryQueue, id);
    });
}

bool StoredPasswordReader::isReading() const {
    std::lock_guard guard(shared_->lock);
    return shared_->reading;
}

void StoredPasswordReader::finish(Shared& shared, support::JobQueue& deliveryQueue, const StoredPassword& p) {
    std::lock_guard guard(shared.lock);
    // Reset in the same hold that empties the list, so a caller arriving afterwards starts a read
    // of its own instead of waiting for one that is over.
    shared.reading = false;
    for (Waiter& waiter : shared.waiters) {
        Delivery delivery = waiter.timedOut ? Delivery::late(p) : Delivery::answer(p);
        deliveryQueue.async([deliver = std::move(waiter.deliver), delivery] { deliver(delivery); });
    }
    shared.waiters.clear();
}

void StoredPasswordReader::expire(Shared& shared, support::JobQueue& deliveryQueue, int id) {
    std::lock_guard guard(shared.lock);
    auto waiter = std::find_if(shared.waiters.begin(), shared.waiters.end(),
                               [id](const Waiter& w) { return w.id == id; });
    // No such waiter means that its answer was queued before the deadline came.
    if (waiter == shared.waiters.end() || waiter->timedOut) return;
    // The waiter stays in the list, marked, and its callback is copied rather than moved, since
    // finish() calls it again with the late result.
    waiter->timedOut = true;
    // Queued under the lock, so a `late` decided after this follows it.
    deliveryQueue.async([deliver = waiter->deliver] { deliver(Delivery::timedOut()); });
}

} // namespace quenmire::password
