/*
 * Times calls through one atomic start time: a Call sets it and clears it, while a background
 * thread polls it and runs `onStuck_` when a call has passed the limit. The thread runs from the
 * constructor until the destructor joins it.
 */
#include "x11/StuckCallWatch.h"

#include "support/ThreadName.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace quenmire::x11 {

StuckCallWatch::StuckCallWatch(double limit, std::function<void()> onStuck)
    : limit_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit))),
      onStuck_(std::move(onStuck)), thread_([this](const std::stop_token& stop) { watch(stop); }) {}

StuckCallWatch::~StuckCallWatch() {
    // Wakes the thread from its wait; the join still waits for an `onStuck_` that is running.
    thread_.request_stop();
    thread_.join();
}

StuckCallWatch::Call::Call(StuckCallWatch& watch) : watch_(watch) {
    // Never 0, which means no call.
    watch_.began_.store(std::max<Clock::rep>(Clock::now().time_since_epoch().count(), 1),
                        std::memory_order_relaxed);
}

StuckCallWatch::Call::~Call() {
    watch_.began_.store(0, std::memory_order_relaxed);
}

void StuckCallWatch::watch(const std::stop_token& stop) {
    support::setCurrentThreadName("x11-stuck-call-watch");
    // Guards no data: the condition variable needs a lock to wait with.
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    Clock::rep seen = 0;
    for (;;) {
        // Woken only by the stop; each look comes after a quarter limit.
        stopped.wait_for(lock, stop, limit_ / 4, [] { return false; });
        if (stop.stop_requested()) return;
        const Clock::rep began = began_.load(std::memory_order_relaxed);
        if (began == 0 || began == seen) continue;
        if (Clock::now() - Clock::time_point(Clock::duration(began)) < limit_) continue;
        // The same call is not given up twice.
        seen = began;
        onStuck_();
    }
}

} // namespace quenmire::x11
