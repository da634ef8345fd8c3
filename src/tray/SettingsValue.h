#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quenmire::tray {

// One stored setting: a boolean, an integer, a real number, text or bytes.
// Reading it as a type follows the usual property-list conversions: numbers
// and booleans convert among themselves where nothing is lost (1 and 1.0
// read as true, true reads as 1, 3.0 as 3), text reads only as text, and
// anything else counts as absent. A value; any thread.
struct SettingsValue {
    using Data = std::vector<std::uint8_t>;
    std::variant<bool, std::int64_t, double, std::string, Data> value;

    bool operator==(const SettingsValue&) const = default;
};

// `value` read as each type, or none when it does not convert. Pure.
std::optional<bool> asBool(const SettingsValue& value);
std::optional<std::int64_t> asInteger(const SettingsValue& value);
std::optional<double> asDouble(const SettingsValue& value);
std::optional<std::string> asString(const SettingsValue& value);

// A key set to a value, or removed (none); the changes of one record are
// written together.
using SettingsChange = std::pair<std::string, std::optional<SettingsValue>>;
using SettingsChanges = std::vector<SettingsChange>;

} // namespace quenmire::tray
