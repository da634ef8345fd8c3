#pragma once

#include "rfb/UpdateMessage.h"
#include "support/JobQueue.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace quenmire::rfb {

// The bounded queue between a session's reader, which posts the viewer's
// update messages, and its answering loop, which takes them in order and
// waits for them with a time-out. A frame change (`ring`, from a
// FrameGeneration watcher) or the end of the reader wakes the loop early.
//
// Repeats merge against the tail as they are posted, so a flood of update
// requests costs one entry; past `capacity` messages the poster blocks until
// the loop takes one, which slows a flooding viewer at its own socket.
//
// Threads: one poster (the reader) calls `post` and `end`; one consumer (the
// answering loop) calls `next`, `ahead`, `wait` and `close`; any thread may
// `ring`. One mutex guards every field; a blocked thread is woken only after
// it is released. Time-outs run on the shared `timeouts` queue and hold the
// queue weakly; a wait woken early withdraws its time-out, and one that ran
// all the same carries the number of its wait and does nothing once a newer
// wait has begun.
class UpdateQueue : public std::enable_shared_from_this<UpdateQueue> {
  public:
    static constexpr std::size_t capacity = 64;

    // What `next` hands the loop: the head message, nothing yet (the reader
    // still runs), or drained (empty, and the reader has ended).
    struct Nothing {
        bool operator==(const Nothing&) const = default;
    };
    struct Drained {
        bool operator==(const Drained&) const = default;
    };
    using Next = std::variant<UpdateMessage, Nothing, Drained>;

    // What `ahead` finds at the head.
    enum class Ahead {
        nothing,            // empty; the reader still runs
        drained,            // empty, and the reader has ended
        incrementalRequest, // an incremental request, now removed
        another,            // any other message, left in place
    };

    // `timeouts` runs the time-outs of timed waits ("update-waits" in
    // production, shared by every session); it must not be null.
    static std::shared_ptr<UpdateQueue> make(std::shared_ptr<support::JobQueue> timeouts);

    UpdateQueue(const UpdateQueue&) = delete;
    UpdateQueue& operator=(const UpdateQueue&) = delete;

    // Queues `message`, merged with the tail where a repeat says nothing new;
    // blocks while the queue is full. Does nothing once the queue is closed.
    void post(UpdateMessage message);

    // Takes the head.
    Next next();

    // Looks at the head, and takes it only when it is an incremental request.
    Ahead ahead();

    // Returns when a message is queued, the queue is rung or ended, or
    // `timeout` seconds have passed (none, or more than 10^9 seconds: no
    // time-out; negative or not a number: 0). Returns at once when a message is already queued, the
    // reader has ended, or a ring came since the last wait (consuming it).
    void wait(std::optional<double> timeout);

    // Wakes the waiting loop, or leaves a mark that makes its next wait
    // return at once.
    void ring();

    // The reader has ended with `error`; only the first error is kept.
    void end(std::exception_ptr error);

    // The loop has finished: a blocked poster is let go and later posts are
    // dropped.
    void close();

    // The reader's error, once it has ended, handed over: the queue keeps no
    // reference to it, so the thread that rethrows the error is also the one
    // that finally frees it.
    std::exception_ptr takeEnding();

    // For owners and tests: the messages queued, oldest first; whether the
    // loop is blocked in `wait`; whether a poster is blocked for room.
    std::vector<UpdateMessage> queued() const;
    bool hasWaiter() const;
    bool hasPosterWaitingForRoom() const;

  private:
    // A one-shot wake-up for a blocked thread. Whoever takes it out of
    // `waiter_` or `room_` resumes it, exactly once.
    class Wakeup;

    explicit UpdateQueue(std::shared_ptr<support::JobQueue> timeouts);

    // The blocked loop taken out of `waiter_`, with the time-out to
    // withdraw when it is woken.
    struct Taken {
        std::shared_ptr<Wakeup> waiter;
        std::optional<support::JobQueue::JobId> timer;
    };

    // With the lock held: the waiting loop, if any, and its time-out.
    Taken takeWaiter();
    // Without the lock: withdraws the time-out and resumes the loop.
    void wake(Taken taken);

    // With the lock held: the blocked poster, when the queue now has room
    // for it or is closed.
    std::shared_ptr<Wakeup> takeRoom();
    // The time-out of wait number `wait`.
    void timeUp(std::uint64_t wait);

    const std::shared_ptr<support::JobQueue> timeouts_;

    mutable std::mutex lock_;
    std::deque<UpdateMessage> messages_;
    std::exception_ptr ending_;
    bool ended_ = false;
    bool closed_ = false;
    bool rung_ = false;
    std::shared_ptr<Wakeup> waiter_;
    // The time-out of the current timed wait, once it is queued.
    std::optional<support::JobQueue::JobId> timer_;
    std::uint64_t waits_ = 0;
    std::shared_ptr<Wakeup> room_;
};

} // namespace quenmire::rfb
