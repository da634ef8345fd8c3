#pragma once

#include "support/JobQueue.h"

#include <functional>
#include <memory>
#include <mutex>

namespace quenmire::sharing {

// Gives memory back to the system after sessions end. Each session and
// transfer runs on a thread of its own, and glibc gives threads heaps of
// their own (arenas) and keeps what they freed: without a bound, a server
// that served a crowd of viewers stayed many times its idle size once they
// had gone. So the arenas are bounded when the program starts, and the free
// memory of every arena is handed back `pause` seconds after a session ends,
// once for all the sessions that end within that pause.
//
// Owned by a shared_ptr; the queued trim holds it weakly. Threads:
// `sessionEnded` may be called from any thread; trims run on the queue.
class MemoryReturn : public std::enable_shared_from_this<MemoryReturn> {
  public:
    // The allocator's calls; tests count them.
    struct Calls {
        // mallopt(M_ARENA_MAX, arenas).
        std::function<void(int arenas)> boundArenas;
        // malloc_trim(0).
        std::function<void()> trim;

        static Calls system();
    };

    // Arenas beside the main one: enough that sessions seldom wait for one
    // another's allocations, few enough that freed memory is found again.
    static constexpr int arenaLimit = 4;
    static constexpr double defaultPause = 2.0;

    // At program start, before any thread: bounds the arenas.
    static void boundArenas(const Calls& calls = Calls::system());

    // `queue` runs the trims; `pause` is in seconds.
    static std::shared_ptr<MemoryReturn> make(std::shared_ptr<support::JobQueue> queue,
                                              double pause = defaultPause, Calls calls = Calls::system());

    MemoryReturn(const MemoryReturn&) = delete;
    MemoryReturn& operator=(const MemoryReturn&) = delete;

    // A session or transfer has ended: a trim follows within `pause`.
    void sessionEnded();

  private:
    MemoryReturn(std::shared_ptr<support::JobQueue> queue, double pause, Calls calls);
    void trimNow();

    const std::shared_ptr<support::JobQueue> queue_;
    const double pause_;
    const Calls calls_;

    std::mutex mutex_;
    bool trimQueued_ = false;
};

} // namespace quenmire::sharing
