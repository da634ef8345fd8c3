#include "tray/StartAtLogin.h"

namespace quenmire::tray::SharingAtLogin {

std::string message(const StartAtLogin::Unavailable& unavailable) {
    using Unavailable = StartAtLogin::Unavailable;
    if (unavailable.value == Unavailable::Reason::needsPassword) {
        return "Save a password first. Quenmire Server never shares at login without one.";
    }
    return "The keyring still has the password saved before, and Quenmire Server would start at login with "
           "that one. Save the password you want first.";
}

std::string messageForFailure(const StartAtLogin::Failure& failure) {
    using Named = StartAtLogin::Failure::Named;
    if (const auto* other = std::get_if<StartAtLogin::Failure::Other>(&failure.value)) {
        return "Couldn\u2019t change start at login (error " + std::to_string(other->code) + ").";
    }
    switch (std::get<Named>(failure.value)) {
    case Named::notPermitted:
        return "This computer didn\u2019t allow that just now. Try again in a moment.";
    case Named::invalidSignature:
        return "This copy of Quenmire Server isn\u2019t signed in a way that lets it start at login.";
    case Named::jobPlistNotFound:
    case Named::invalidPlist:
        return "This copy of Quenmire Server is missing what it needs to start at login.";
    case Named::launchDeniedByUser:
        return notAllowedAtLogin;
    case Named::internalFailure:
    case Named::authorizationFailure:
    case Named::toolNotValid:
    case Named::jobNotFound:
    case Named::serviceUnavailable:
    case Named::jobMustBeEnabled:
    case Named::alreadyRegistered:
        break;
    }
    return "Couldn\u2019t change start at login.";
}

std::optional<std::string> message(const StartAtLogin::TurnedOn& turnedOn) {
    using Plain = StartAtLogin::TurnedOn::Plain;
    if (const auto* why = std::get_if<StartAtLogin::Unavailable>(&turnedOn.value)) return message(*why);
    if (const auto* failure = std::get_if<StartAtLogin::Failure>(&turnedOn.value))
        return messageForFailure(*failure);
    if (std::get<Plain>(turnedOn.value) == Plain::needsApproval) return std::string(notAllowedAtLogin);
    return std::nullopt;
}

} // namespace quenmire::tray::SharingAtLogin
