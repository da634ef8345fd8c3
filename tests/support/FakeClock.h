#pragma once

#include "support/Clock.h"

#include <atomic>
#include <memory>

namespace TestSupport {

// A clock that moves only when the test moves it. Safe to read from any
// thread while the test sets it.
class FakeClock {
  public:
    explicit FakeClock(double start = 1000.0) : now_(start) {}

    double now() const { return now_.load(); }
    void set(double seconds) { now_.store(seconds); }
    void advance(double seconds) { now_.store(now_.load() + seconds); }

    // The clock as components take it; the FakeClock must outlive it.
    quenmire::support::Clock function() const {
        return [this] { return now(); };
    }

  private:
    std::atomic<double> now_;
};

// The clock as components take it, sharing `clock`: for components whose
// threads may read it after the test's scope has ended, such as the sessions
// that a server's stop() ends on threads of their own.
inline quenmire::support::Clock sharedFunction(std::shared_ptr<const FakeClock> clock) {
    return [clock = std::move(clock)] { return clock->now(); };
}

} // namespace TestSupport
