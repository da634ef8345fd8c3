#pragma once

#include "support/Clock.h"

#include <atomic>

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
    Support::Clock function() const {
        return [this] { return now(); };
    }

private:
    std::atomic<double> now_;
};

} // namespace TestSupport
