/*
 * Reads a stored variant as the type a caller wants. Each function tests the alternatives it can
 * convert from and falls through to none for the rest, so a caller handles a wrong type just as it
 * handles a missing setting.
 */
#include "tray/SettingsValue.h"

#include <cmath>

namespace quenmire::tray {

std::optional<bool> asBool(const SettingsValue& stored) {
    if (const auto* flag = std::get_if<bool>(&stored.value)) return *flag;
    if (const auto* integer = std::get_if<std::int64_t>(&stored.value)) {
        // Other numbers fall through to none: 2 is neither true nor false. NaN fails both
        // comparisons for a real in the same way.
        if (*integer == 0 || *integer == 1) return *integer == 1;
    }
    if (const auto* real = std::get_if<double>(&stored.value)) {
        if (*real == 0 || *real == 1) return *real == 1;
    }
    return std::nullopt;
}

// 3.5 fails because trunc gives 3. The range is tested before the cast, since casting a real
// outside the integer range is undefined.
std::optional<std::int64_t> asInteger(const SettingsValue& stored) {
    if (const auto* integer = std::get_if<std::int64_t>(&stored.value)) return *integer;
    if (const auto* flag = std::get_if<bool>(&stored.value)) return *flag ? 1 : 0;
    if (const auto* real = std::get_if<double>(&stored.value)) {
        // Only a whole number inside the integer range converts; 2^63 itself
        // is just outside.
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= -9223372036854775808.0 &&
            *real < 9223372036854775808.0) {
            return static_cast<std::int64_t>(*real);
        }
    }
    return std::nullopt;
}

std::optional<double> asDouble(const SettingsValue& stored) {
    if (const auto* real = std::get_if<double>(&stored.value)) return *real;
    if (const auto* integer = std::get_if<std::int64_t>(&stored.value)) return static_cast<double>(*integer);
    if (const auto* flag = std::get_if<bool>(&stored.value)) return *flag ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<std::string> asString(const SettingsValue& stored) {
    if (const auto* text = std::get_if<std::string>(&stored.value)) return *text;
    return std::nullopt;
}

} // namespace quenmire::tray
