/*
 * Converts the Saved record to and from the settings store. fromSettings pulls each key through
 * the caller's Reader and falls back to a default for whatever it cannot use, so loading never
 * fails. pairs produces the whole record for writing back, and both sides use the names in Key. A
 * new field has to be added to both, to the description and to the fixed size of seven, or it is
 * lost between runs.
 */
#include "tray/SharingAtLoginSaved.h"

#include "support/LogDescription.h"

#include <algorithm>
#include <cmath>

namespace quenmire::tray::SharingAtLogin {

using support::LogDescription::boolean;
using support::LogDescription::number;
using support::LogDescription::record;

namespace {

// The conversion returns an empty optional for a value it cannot use, so an absent key and a wrong
// type look the same to the caller.
template <typename T, typename Convert>
std::optional<T> read(const Saved::Reader& value, const char* key, Convert convert) {
    std::optional<SettingsValue> stored = value(key);
    if (!stored) return std::nullopt;
    return convert(*stored);
}

std::string optionalText(const std::optional<std::string>& text) {
    // A stored text is quoted, which sets a text that reads nil apart from an absent one.
    return text ? support::LogDescription::quoted(*text) : "nil";
}

} // namespace

Saved Saved::fromSettings(const Reader& value) {
    Saved saved;
    auto launch = read<double>(value, Key::lastLaunch, asDouble);
    // A time that is not finite is dropped, and lastRun then treats the start time as unknown.
    if (launch && std::isfinite(*launch)) saved.lastLaunch = launch;
    saved.sharingWanted = read<bool>(value, Key::sharingWanted, asBool).value_or(false);
    saved.startAtLogin = read<bool>(value, Key::startAtLogin, asBool).value_or(false);
    saved.runUnfinished = read<bool>(value, Key::runUnfinished, asBool).value_or(false);
    auto crashes = read<std::int64_t>(value, Key::quickCrashes, asInteger).value_or(0);
    // Clamped while still 64 bits wide, so narrowing to int cannot change the value: 5000000000
    // becomes 1000 and -3 becomes 0.
    saved.quickCrashes = static_cast<int>(std::clamp<std::int64_t>(crashes, 0, quickCrashesKept));
    saved.registeredBuild = read<std::string>(value, Key::registeredBuild, asString);
    saved.registeredPath = read<std::string>(value, Key::registeredPath, asString);
    return saved;
}

Saved::Pairs Saved::pairs() const {
    // An empty field still yields a pair, with no value, so that writing removes the old entry
    // instead of leaving it behind. The return type is spelled out because the two returns differ
    // in type.
    auto optional = [](const auto& field) -> std::optional<SettingsValue> {
        if (!field) return std::nullopt;
        return SettingsValue{*field};
    };
    return {{
        {Key::sharingWanted, SettingsValue{sharingWanted}},
        {Key::startAtLogin, SettingsValue{startAtLogin}},
        {Key::runUnfinished, SettingsValue{runUnfinished}},
        {Key::lastLaunch, optional(lastLaunch)},
        {Key::quickCrashes, SettingsValue{std::int64_t{quickCrashes}}},
        {Key::registeredBuild, optional(registeredBuild)},
        {Key::registeredPath, optional(registeredPath)},
    }};
}

std::string Saved::description() const {
    using namespace support::LogDescription;
    return record("tray.SharingAtLogin.Saved", {
                                                   {"sharingWanted", boolean(sharingWanted)},
                                                   {"startAtLogin", boolean(startAtLogin)},
                                                   {"runUnfinished", boolean(runUnfinished)},
                                                   {"lastLaunch", lastLaunch ? number(*lastLaunch) : "nil"},
                                                   {"quickCrashes", std::to_string(quickCrashes)},
                                                   {"registeredBuild", optionalText(registeredBuild)},
                                                   {"registeredPath", optionalText(registeredPath)},
                                               });
}

} // namespace quenmire::tray::SharingAtLogin
