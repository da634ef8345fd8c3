#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace quenmire::x11 {

// Gives up on a call that does not come back: once a call has run for
// `limit` seconds, `onStuck` runs, once for that call, on the watch's own thread, while the
// call goes on (it is meant to end the call, by closing what it waits on).
// For an X server that stops answering while viewers' input waits on it.
//
// A call costs a clock reading and two stores; the watch looks four times
// per `limit`, so a stuck call is given up within 1.25 times the limit.
//
// Threads: one call at a time (its owner's lock); `onStuck` must not take
// that lock.
class StuckCallWatch {
  public:
    StuckCallWatch(double limit, std::function<void()> onStuck);
    ~StuckCallWatch();

    StuckCallWatch(const StuckCallWatch&) = delete;
    StuckCallWatch& operator=(const StuckCallWatch&) = delete;

    // One watched call, from its construction to its end.
    class Call {
      public:
        explicit Call(StuckCallWatch& watch);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

      private:
        StuckCallWatch& watch_;
    };

  private:
    using Clock = std::chrono::steady_clock;

    void watch(const std::stop_token& stop);

    const Clock::duration limit_;
    const std::function<void()> onStuck_;
    // When the running call began, in the clock's ticks; 0 while none runs.
    std::atomic<Clock::rep> began_{0};
    std::jthread thread_;
};

} // namespace quenmire::x11
