#include "support/WaitWording.h"

#include <cmath>

namespace quenmire::support {

std::string describeWait(double seconds) {
    // Far beyond any real wait; keeps the conversion to an integer defined.
    constexpr double longest = 1e12;
    double rounded = std::ceil(std::isnan(seconds) ? 0.0 : std::fmin(seconds, longest));
    if (rounded <= 1) return "1 second";
    auto whole = static_cast<long long>(rounded);
    if (whole < 60) return std::to_string(whole) + " seconds";
    long long minutes = (whole + 59) / 60;
    if (minutes == 1) return "1 minute";
    return std::to_string(minutes) + " minutes";
}

} // namespace quenmire::support
