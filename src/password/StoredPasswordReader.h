#pragma once

#include "password/SharingPasswordStore.h"
#include "support/JobQueue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace quenmire::password {

// Reads the saved password off the caller's thread: one store read at a
// time, shared by every caller that asks while it is in flight, each caller
// with a deadline of its own that runs from its arrival. A caller whose
// deadline passes is told `timedOut` and later `late` with what the read
// found; the others get `answer`.
//
// Any thread may call `readWithDeadline` and `isReading`; deliveries and
// deadlines run on the delivery queue, store reads on the read queue.
// Queued work holds only what it needs (never the reader), so the reader
// may go while a read is in flight.
class StoredPasswordReader {
  public:
    // What the reader tells one caller.
    struct Delivery {
        struct Answer {
            StoredPassword password;
            bool operator==(const Answer&) const = default;
        };
        struct Late {
            StoredPassword password;
            bool operator==(const Late&) const = default;
        };
        struct TimedOut {
            bool operator==(const TimedOut&) const = default;
        };
        std::variant<Answer, Late, TimedOut> value;

        static Delivery answer(StoredPassword p) { return {Answer{std::move(p)}}; }
        static Delivery late(StoredPassword p) { return {Late{std::move(p)}}; }
        static Delivery timedOut() { return {TimedOut{}}; }

        // The carried password; `unreadable(timedOut)` for `timedOut`.
        StoredPassword password() const;
        bool operator==(const Delivery&) const = default;
    };
    using Deliver = std::function<void(const Delivery&)>;

    static constexpr double defaultDeadline = 10;
    static constexpr const char* readQueueLabel = "password-read";

    // `readQueue` defaults to a serial queue of its own.
    StoredPasswordReader(std::shared_ptr<SharingPasswordStore> store, double deadline,
                         std::shared_ptr<support::JobQueue> deliveryQueue,
                         std::shared_ptr<support::JobQueue> readQueue = nullptr);

    // `deliver` is called on the delivery queue once with `answer`, or once
    // with `timedOut` and later once with `late`.
    void readWithDeadline(Deliver deliver);
    bool isReading() const;

  private:
    struct Waiter {
        int id = 0;
        Deliver deliver;
        bool timedOut = false;
    };
    struct Shared {
        mutable std::mutex lock;
        bool reading = false;
        std::vector<Waiter> waiters;
        int lastID = 0;
    };
    static void finish(Shared& shared, support::JobQueue& deliveryQueue, const StoredPassword& p);
    static void expire(Shared& shared, support::JobQueue& deliveryQueue, int id);

    std::shared_ptr<SharingPasswordStore> store_;
    double deadline_;
    std::shared_ptr<support::JobQueue> readQueue_;
    std::shared_ptr<support::JobQueue> deliveryQueue_;
    std::shared_ptr<Shared> shared_;
};

} // namespace quenmire::password
