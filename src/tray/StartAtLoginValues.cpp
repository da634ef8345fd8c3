/*
 * Writes the start-at-login values as short texts, which the driver puts in its log lines. Plain
 * cases become their enumerator's name, while an outcome that carries a reason or a failure wraps
 * that value's own description inside its own. The switches have no default case, so a compiler
 * can warn when an enumerator is added without a text; the return after each one covers a value
 * outside the enumeration.
 */
#include "tray/StartAtLoginValues.h"

#include "support/LogDescription.h"

#include <system_error>

namespace quenmire::tray::StartAtLogin {

namespace {

// `savedIn` is left out, so this text does not tell where the earlier password is kept.
std::string describe(const Unavailable& why) {
    switch (why.value) {
    case Unavailable::Reason::needsPassword:
        return "needsPassword";
    case Unavailable::Reason::passwordInUseNotSaved:
        return "passwordInUseNotSaved";
    case Unavailable::Reason::passwordBeingSaved:
        return "passwordBeingSaved";
    }
    return "needsPassword";
}

// Shared by `TurnedOn` and `TurnedOff`, so a failure reads the same in both.
std::string failedText(const Failure& failure) {
    return "failed(" + support::LogDescription::nested("tray.StartAtLogin.Failure", failure.description()) +
           ")";
}

} // namespace

std::string Status::description() const {
    switch (value) {
    case Value::notRegistered:
        return "notRegistered";
    case Value::enabled:
        return "enabled";
    case Value::switchedOff:
        return "switchedOff";
    case Value::cannotStart:
        return "cannotStart";
    }
    return "cannotStart";
}

std::string Failure::description() const {
    if (const auto* file = std::get_if<FileError>(&value)) {
        // The number is kept beside the system's words for it: error 2 gives "errno" with 2, then
        // the quoted "No such file or directory".
        return support::LogDescription::withData(
            "fileError",
            {{"errno", std::to_string(file->error)},
             {"", support::LogDescription::quoted(std::generic_category().message(file->error))}});
    }
    return "unsafeProgramPath";
}

std::string Unavailable::description() const {
    return describe(*this);
}

std::string TurnedOn::description() const {
    if (const auto* why = std::get_if<Unavailable>(&value)) {
        return "unavailable(" +
               support::LogDescription::nested("tray.StartAtLogin.Unavailable", why->description()) + ")";
    }
    if (const auto* failure = std::get_if<Failure>(&value)) return failedText(*failure);
    // The other two alternatives have returned above, so `std::get` finds a `Plain` here and does
    // not throw. A new alternative in the variant needs its own test before this line.
    switch (std::get<Plain>(value)) {
    case Plain::registered:
        return "registered";
    case Plain::offTakenBack:
        return "offTakenBack";
    }
    return "offTakenBack";
}

std::string TurnedOff::description() const {
    if (const auto* failure = std::get_if<Failure>(&value)) return failedText(*failure);
    // As in `TurnedOn`, the failure must be dealt with first, or `std::get` would throw.
    switch (std::get<Plain>(value)) {
    case Plain::unregistered:
        return "unregistered";
    case Plain::atQuitOrNextLaunch:
        return "atQuitOrNextLaunch";
    case Plain::quitNow:
        return "quitNow";
    }
    return "quitNow";
}

std::string Maintenance::description() const {
    switch (value) {
    case Plain::nothingToDo:
        return "nothingToDo";
    case Plain::unregister:
        return "unregister";
    case Plain::reRegister:
        return "reRegister";
    case Plain::askToSwitchOn:
        return "askToSwitchOn";
    }
    return "nothingToDo";
}

} // namespace quenmire::tray::StartAtLogin
