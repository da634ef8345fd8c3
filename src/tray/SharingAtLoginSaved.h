#pragma once

#include "tray/SettingsValue.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace quenmire::tray::SharingAtLogin {

// What the application remembers between runs: whether the user wants the
// screen shared and started at login, whether the last run ended in order
// and how many quick crashes came in a row, and with which build and path
// the start-at-login entry was last registered. Read and written whole. A value.
struct Saved {
    bool sharingWanted = false;
    bool startAtLogin = false;
    // Set when a run begins, cleared when it ends in order.
    bool runUnfinished = false;
    // Wall-clock seconds since 1970 at which the last run began.
    std::optional<double> lastLaunch = std::nullopt;
    int quickCrashes = 0;
    std::optional<std::string> registeredBuild = std::nullopt;
    std::optional<std::string> registeredPath = std::nullopt;

    // The settings keys, in the order above.
    struct Key {
        static constexpr const char* sharingWanted = "SharingWanted";
        static constexpr const char* startAtLogin = "StartAtLogin";
        static constexpr const char* runUnfinished = "RunUnfinished";
        static constexpr const char* lastLaunch = "LastLaunch";
        static constexpr const char* quickCrashes = "QuickCrashes";
        static constexpr const char* registeredBuild = "RegisteredBuild";
        static constexpr const char* registeredPath = "RegisteredPath";
        static constexpr std::array<const char*, 7> all{sharingWanted, startAtLogin, runUnfinished,
                                                        lastLaunch,    quickCrashes, registeredBuild,
                                                        registeredPath};
    };

    // The largest count of quick crashes that a read keeps.
    static constexpr int quickCrashesKept = 1000;

    using Reader = std::function<std::optional<SettingsValue>(const std::string& key)>;
    using Pairs = std::array<std::pair<std::string, std::optional<SettingsValue>>, 7>;

    // The record from the stored values, each key read once. Nothing read is
    // an error: a value of the wrong type, a real number that is not finite
    // and an absent key read as the field's default; the count is clamped to
    // 0 ... quickCrashesKept.
    static Saved fromSettings(const Reader& value);

    // The seven (key, value) pairs in key order; none removes the key.
    Pairs pairs() const;

    // "quenmire.tray.SharingAtLogin.Saved(sharingWanted: ...)".
    std::string description() const;

    bool operator==(const Saved&) const = default;
};

} // namespace quenmire::tray::SharingAtLogin
