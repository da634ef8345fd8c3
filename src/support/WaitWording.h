#pragma once

#include <string>

namespace quenmire::support {

// A wait worded for people, rounded up to a whole second: "1 second" (for
// anything up to 1, including 0 and less), "N seconds" up to 59, then whole
// minutes rounded up: "1 minute", "N minutes" (61 seconds is "2 minutes").
std::string describeWait(double seconds);

} // namespace quenmire::support
