/*
 * Has the C library's allocator give freed memory back to the system after sessions end, with one
 * delayed trim for sessions that end close together. `sessionEnded` queues the trim and `trimNow`
 * runs it; `trimQueued_` links the two, and `Calls` stands between them and the allocator.
 */
#include "sharing/MemoryReturn.h"

#include <malloc.h>

namespace quenmire::sharing {

MemoryReturn::Calls MemoryReturn::Calls::system() {
    return Calls{.boundArenas = [](int arenas) { mallopt(M_ARENA_MAX, arenas); },
                 .trim = [] { malloc_trim(0); }};
}

void MemoryReturn::boundArenas(const Calls& calls) {
    calls.boundArenas(arenaLimit);
}

std::shared_ptr<MemoryReturn> MemoryReturn::make(std::shared_ptr<support::JobQueue> queue, double pause,
                                                 Calls calls) {
    return std::shared_ptr<MemoryReturn>(new MemoryReturn(std::move(queue), pause, std::move(calls)));
}

MemoryReturn::MemoryReturn(std::shared_ptr<support::JobQueue> queue, double pause, Calls calls)
    : queue_(std::move(queue)), pause_(pause), calls_(std::move(calls)) {}

void MemoryReturn::sessionEnded() {
    {
        std::lock_guard lock(mutex_);
        // The first session sets the time: with a pause of 5, ends at 0, 2 and 4 seconds share the
        // trim at 5.
        if (trimQueued_) return;
        trimQueued_ = true;
    }
    queue_->asyncAfter(pause_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->trimNow();
    });
}

void MemoryReturn::trimNow() {
    {
        // Cleared first: a session that ends during the trim brings another.
        std::lock_guard lock(mutex_);
        trimQueued_ = false;
    }
    calls_.trim();
}

} // namespace quenmire::sharing
