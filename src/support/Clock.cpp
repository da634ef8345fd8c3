/*
 * Gives both readings as fractional seconds: the steady clock for spans, the system clock, which
 * can be set, for dates.
 */
#include "support/Clock.h"

#include <chrono>

namespace quenmire::support {

double uptimeSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double wallClockSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace quenmire::support
