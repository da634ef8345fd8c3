#pragma once

#include "password/PasswordPlace.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quenmire::tray::StartAtLogin {

// What the start-at-login entry in the user's autostart folder stands for
// now. A value.
struct Status {
    enum class Value {
        // No entry.
        notRegistered,
        // An entry the desktop starts at the next login.
        enabled,
        // An entry the person switched off in the desktop's startup
        // applications settings; it stays off until they turn it on there.
        switchedOff,
        // An entry the desktop cannot start: unreadable, without an Exec
        // line, or starting a program that is gone or cannot be run.
        cannotStart,
    };
    Value value = Value::notRegistered;

    static Status notRegistered() { return {Value::notRegistered}; }
    static Status enabled() { return {Value::enabled}; }
    static Status switchedOff() { return {Value::switchedOff}; }
    static Status cannotStart() { return {Value::cannotStart}; }

    // Enabled, or switched off in the desktop's settings.
    bool isRegistered() const { return value == Value::enabled || value == Value::switchedOff; }
    // "enabled", "switchedOff".
    std::string description() const;
    bool operator==(const Status&) const = default;
};

// Why writing or removing the start-at-login entry failed. A value.
struct Failure {
    // The autostart folder or the entry could not be written or removed:
    // the system's error number.
    struct FileError {
        int error = 0;
        bool operator==(const FileError&) const = default;
    };
    // The program's path cannot be started safely from an Exec line, so
    // nothing was written.
    struct UnsafeProgramPath {
        bool operator==(const UnsafeProgramPath&) const = default;
    };
    std::variant<FileError, UnsafeProgramPath> value;

    static Failure fileError(int error) { return {FileError{error}}; }
    static Failure unsafeProgramPath() { return {UnsafeProgramPath{}}; }

    // "fileError(errno: 13, \"Permission denied\")", "unsafeProgramPath".
    std::string description() const;
    bool operator==(const Failure&) const = default;
};

// Why start at login cannot be turned on now.
struct Unavailable {
    // `passwordBeingSaved`: a save is under way, and the password it keeps
    // is not known yet.
    enum class Reason { needsPassword, passwordInUseNotSaved, passwordBeingSaved };
    Reason value = Reason::needsPassword;
    // For `passwordInUseNotSaved`: where the password saved before is
    // kept, where that is known.
    std::optional<password::PasswordPlace> savedIn = std::nullopt;

    static Unavailable needsPassword() { return {Reason::needsPassword}; }
    static Unavailable passwordInUseNotSaved(std::optional<password::PasswordPlace> savedIn = std::nullopt) {
        return {Reason::passwordInUseNotSaved, std::move(savedIn)};
    }
    static Unavailable passwordBeingSaved() { return {Reason::passwordBeingSaved}; }

    std::string description() const;
    bool operator==(const Unavailable&) const = default;
};

// The outcome of turning start at login on.
struct TurnedOn {
    enum class Plain { registered, offTakenBack };
    std::variant<Unavailable, Failure, Plain> value;

    static TurnedOn unavailable(Unavailable why) { return {std::move(why)}; }
    static TurnedOn failed(Failure failure) { return {std::move(failure)}; }
    static TurnedOn registered() { return {Plain::registered}; }
    static TurnedOn offTakenBack() { return {Plain::offTakenBack}; }

    std::string description() const;
    bool operator==(const TurnedOn&) const = default;
};

// The outcome of turning start at login off.
struct TurnedOff {
    enum class Plain { unregistered, atQuitOrNextLaunch, quitNow };
    std::variant<Failure, Plain> value;

    static TurnedOff failed(Failure failure) { return {std::move(failure)}; }
    static TurnedOff unregistered() { return {Plain::unregistered}; }
    static TurnedOff atQuitOrNextLaunch() { return {Plain::atQuitOrNextLaunch}; }
    static TurnedOff quitNow() { return {Plain::quitNow}; }

    std::string description() const;
    bool operator==(const TurnedOff&) const = default;
};

// The registration upkeep at a launch.
struct Maintenance {
    enum class Plain { nothingToDo, unregister, reRegister, askToSwitchOn };
    Plain value = Plain::nothingToDo;

    static Maintenance nothingToDo() { return {Plain::nothingToDo}; }
    static Maintenance unregister() { return {Plain::unregister}; }
    static Maintenance reRegister() { return {Plain::reRegister}; }
    // The entry is left as it is: only the person can switch it on again,
    // in the desktop's settings, and the panel asks them to.
    static Maintenance askToSwitchOn() { return {Plain::askToSwitchOn}; }

    std::string description() const;
    bool operator==(const Maintenance&) const = default;
};

} // namespace quenmire::tray::StartAtLogin
