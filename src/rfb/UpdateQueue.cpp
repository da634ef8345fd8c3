/*
 * Passes messages from one posting thread to one consuming thread and blocks either of them when
 * it cannot go on. A blocked thread parks on a Wakeup of its own, stored in `waiter_` or `room_`;
 * whoever changes the state takes that pointer out under `lock_` and resumes it after unlocking.
 * Taking it out is what decides between a post, a ring, the end and a time-out that compete to
 * wake the same wait: the first gets the pointer, the others find null.
 */
#include "rfb/UpdateQueue.h"

#include <cmath>
#include <condition_variable>
#include <stdexcept>
#include <utility>

namespace quenmire::rfb {

// A resume that comes before await is not lost: `resumed_` stays true and await returns at once.
// Nothing resets it, so each blocking needs a new object.
class UpdateQueue::Wakeup {
  public:
    void resume() {
        {
            std::lock_guard lock(mutex_);
            resumed_ = true;
        }
        woken_.notify_one();
    }

    void await() {
        std::unique_lock lock(mutex_);
        woken_.wait(lock, [this] { return resumed_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool resumed_ = false;
};

namespace {

// What a new message does against the tail of the queue.
enum class Merge { append, replaceTail, drop };

Merge merging(const UpdateMessage& tail, const UpdateMessage& incoming) {
    // Only neighbours merge, which keeps the order between kinds: request, encodings, request
    // stays three entries, so the last request is answered with the new encodings.
    if (tail.value.index() != incoming.value.index()) return Merge::append;
    const auto* tailRequest = std::get_if<UpdateMessage::Request>(&tail.value);
    if (!tailRequest) return Merge::replaceTail; // a newer pixel format or encoding list wins
    // A full request answers everything an incremental one would; two of a
    // kind are one.
    bool upgrades = tailRequest->incremental && !std::get<UpdateMessage::Request>(incoming.value).incremental;
    // Incremental then full leaves the full one; full then incremental, or two alike, leaves the
    // tail as it is.
    return upgrades ? Merge::replaceTail : Merge::drop;
}

// Time-outs far beyond any real wait would overflow the clock's arithmetic.
constexpr double longestTimeout = 1e9;

} // namespace

// The constructor is private, which rules out make_shared; shared ownership is required because
// wait() calls weak_from_this().
std::shared_ptr<UpdateQueue> UpdateQueue::make(std::shared_ptr<support::JobQueue> timeouts) {
    if (!timeouts) throw std::invalid_argument("an update queue needs a queue for its time-outs");
    return std::shared_ptr<UpdateQueue>(new UpdateQueue(std::move(timeouts)));
}

UpdateQueue::UpdateQueue(std::shared_ptr<support::JobQueue> timeouts) : timeouts_(std::move(timeouts)) {}

void UpdateQueue::post(UpdateMessage message) {
    for (;;) {
        Taken waiter;
        std::shared_ptr<Wakeup> room;
        {
            std::lock_guard lock(lock_);
            if (closed_) return;
            if (!messages_.empty()) {
                switch (merging(messages_.back(), message)) {
                case Merge::replaceTail:
                    messages_.back() = std::move(message);
                    return;
                case Merge::drop:
                    return;
                case Merge::append:
                    break;
                }
            }
            // Merging was tried first, so even a full queue takes a repeat of its tail without
            // blocking. `room_` holds a single poster.
            if (messages_.size() >= capacity) {
                room = std::make_shared<Wakeup>();
                room_ = room;
            } else {
                messages_.push_back(std::move(message));
                waiter = takeWaiter();
            }
        }
        if (room) {
            // Once there is room the tail may have changed: merge afresh.
            room->await();
            continue;
        }
        wake(std::move(waiter));
        return;
    }
}

UpdateQueue::Next UpdateQueue::next() {
    Next result = Nothing{};
    std::shared_ptr<Wakeup> room;
    {
        std::lock_guard lock(lock_);
        // Messages come before the end: what was posted before the reader ended is still handed
        // out, and Drained follows once the queue is empty.
        if (!messages_.empty()) {
            result = std::move(messages_.front());
            messages_.pop_front();
            room = takeRoom();
        } else if (ended_) {
            result = Drained{};
        }
    }
    if (room) room->resume();
    return result;
}

UpdateQueue::Ahead UpdateQueue::ahead() {
    Ahead result = Ahead::nothing;
    std::shared_ptr<Wakeup> room;
    {
        std::lock_guard lock(lock_);
        if (messages_.empty()) {
            result = ended_ ? Ahead::drained : Ahead::nothing;
        } else if (const auto* request = std::get_if<UpdateMessage::Request>(&messages_.front().value);
                   request && request->incremental) {
            // `request` points into the entry removed here and must not be read afterwards.
            messages_.pop_front();
            room = takeRoom();
            result = Ahead::incrementalRequest;
        } else {
            result = Ahead::another;
        }
    }
    if (room) room->resume();
    return result;
}

void UpdateQueue::wait(std::optional<double> timeout) {
    std::shared_ptr<Wakeup> self;
    std::uint64_t number;
    {
        std::lock_guard lock(lock_);
        if (rung_ || !messages_.empty() || ended_) {
            // Cleared whichever condition held, so a ring that came along with a message does not
            // also cut short the following wait.
            rung_ = false;
            return;
        }
        number = ++waits_;
        self = std::make_shared<Wakeup>();
        waiter_ = self;
    }
    // Negated so that a NaN time-out passes and becomes 0 below; 2e9 or infinity fails and the
    // wait is untimed.
    if (timeout && !(*timeout > longestTimeout)) {
        double seconds = std::isnan(*timeout) || *timeout < 0 ? 0 : *timeout;
        std::weak_ptr<UpdateQueue> queue = weak_from_this();
        // `lock_` is free here, so the time-out may run, or a ring may arrive, before `timer_` is
        // set; the check that follows tells by whether `waiter_` is still this wait's.
        support::JobQueue::JobId timer = timeouts_->asyncAfter(seconds, [queue, number] {
            if (auto alive = queue.lock()) alive->timeUp(number);
        });
        bool stillWaiting;
        {
            std::lock_guard lock(lock_);
            stillWaiting = waiter_ == self;
            if (stillWaiting) timer_ = timer;
        }
        // Woken before the time-out was even queued: it goes at once.
        if (!stillWaiting) timeouts_->cancel(timer);
    }
    self->await();
}

void UpdateQueue::timeUp(std::uint64_t wait) {
    std::shared_ptr<Wakeup> waiter;
    {
        std::lock_guard lock(lock_);
        // If wait 5 was rung awake while its time-out was starting and wait 6 has begun, 5 no
        // longer matches and wait 6 sleeps on. With no newer wait, `waiter_` is already null and
        // nobody is resumed.
        if (wait == waits_) {
            waiter = std::exchange(waiter_, nullptr);
            timer_.reset(); // running now: nothing left to withdraw
        }
    }
    if (waiter) waiter->resume();
}

UpdateQueue::Taken UpdateQueue::takeWaiter() {
    Taken taken{.waiter = std::exchange(waiter_, nullptr), .timer = std::nullopt};
    // May be empty for a timed wait whose time-out is not recorded yet; wait() then withdraws it
    // itself.
    if (taken.waiter) taken.timer = std::exchange(timer_, std::nullopt);
    return taken;
}

void UpdateQueue::wake(Taken taken) {
    if (!taken.waiter) return;
    if (taken.timer) timeouts_->cancel(*taken.timer);
    taken.waiter->resume();
}

void UpdateQueue::ring() {
    Taken waiter;
    {
        std::lock_guard lock(lock_);
        waiter = takeWaiter();
        // Marked only when nobody was waiting; otherwise this ring would count twice, now and at
        // the next wait.
        if (!waiter.waiter) rung_ = true;
    }
    wake(std::move(waiter));
}

void UpdateQueue::end(std::exception_ptr error) {
    Taken waiter;
    {
        std::lock_guard lock(lock_);
        if (!ended_) {
            ended_ = true;
            ending_ = std::move(error);
        }
        waiter = takeWaiter();
    }
    wake(std::move(waiter));
}

void UpdateQueue::close() {
    std::shared_ptr<Wakeup> room;
    {
        std::lock_guard lock(lock_);
        // Set before takeRoom(), which then releases the poster even from a full queue; its loop
        // in post() sees the flag and drops the message.
        closed_ = true;
        room = takeRoom();
    }
    if (room) room->resume();
}

std::shared_ptr<UpdateQueue::Wakeup> UpdateQueue::takeRoom() {
    // With 64 queued the poster stays registered; once one is taken, 63 remain and it is let go.
    if (!closed_ && messages_.size() >= capacity) return nullptr;
    return std::exchange(room_, nullptr);
}

std::exception_ptr UpdateQueue::takeEnding() {
    std::lock_guard lock(lock_);
    // Null before the end, and again on a second call.
    return std::exchange(ending_, nullptr);
}

std::vector<UpdateMessage> UpdateQueue::queued() const {
    std::lock_guard lock(lock_);
    return {messages_.begin(), messages_.end()};
}

bool UpdateQueue::hasWaiter() const {
    std::lock_guard lock(lock_);
    return waiter_ != nullptr;
}

bool UpdateQueue::hasPosterWaitingForRoom() const {
    // Turns false when the poster is taken out to be resumed, which may be shortly before its
    // thread runs again.
    std::lock_guard lock(lock_);
    return room_ != nullptr;
}

} // namespace quenmire::rfb
