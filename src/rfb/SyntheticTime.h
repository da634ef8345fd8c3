#pragma once

#include <cmath>

namespace quenmire::rfb {

// `value` modulo `period` (positive) as a number in [0, period): a negative
// value wraps around from the top, and a value that is not finite counts as
// 0. The synthetic sources take their phase from a clock this way, so that
// no clock reading, however large, negative or broken, gives a phase or an
// index outside its range.
inline double nonNegativeModulo(double value, double period) {
    if (!std::isfinite(value)) return 0;
    double rest = std::fmod(value, period);
    if (rest < 0) rest += period;
    // Adding the period to a tiny negative rest can round up to it.
    return rest < period ? rest : 0;
}

} // namespace quenmire::rfb
