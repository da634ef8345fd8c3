#pragma once

#include <functional>

namespace quenmire::support {

// A clock is a function that returns seconds. Components take their clock
// as one, so that every time rule runs on a fake clock in tests.
using Clock = std::function<double()>;

// Monotonic seconds since an arbitrary start (boot on Linux); only
// differences between readings mean anything. For waits and deadlines.
double uptimeSeconds();

// Seconds since 1970-01-01 UTC; for what is saved and shown.
double wallClockSeconds();

} // namespace quenmire::support
