/*
 * Turns the reasons and failures of start at login into the sentences the panel shows. The
 * `message` for an outcome of turning on picks the alternative it holds and passes it to the
 * function for a refusal or for a failure; a success has no words.
 */
#include "tray/StartAtLogin.h"

#include <cerrno>

namespace quenmire::tray::SharingAtLogin {

std::string message(const StartAtLogin::Unavailable& unavailable) {
    using Unavailable = StartAtLogin::Unavailable;
    if (unavailable.value == Unavailable::Reason::needsPassword) {
        return "Save a password first. Quenmire Server never shares at login without one.";
    }
    if (unavailable.value == Unavailable::Reason::passwordBeingSaved)
        return "The password is still being saved. Turn start at login on once it is.";
    // Where the password saved before is kept, as it stands: the keyring
    // only where it holds one.
    const auto& place = unavailable.savedIn;
    // What remains is a password in use that is not the saved one. The keyring is named ahead of a
    // file, and a place that is unknown, or names neither, gets the general wording.
    const std::string holder = !place           ? "The password saved before is still the one kept, and"
                               : place->keyring ? "The keyring still has the password saved before, and"
                               : place->file    ? *place->file + " still has the password saved before, and"
                                                : "The password saved before is still the one kept, and";
    return holder + " Quenmire Server would start at login with that one. Save the password you want first.";
}

std::string messageForFailure(const StartAtLogin::Failure& failure) {
    if (const auto* file = std::get_if<StartAtLogin::Failure::FileError>(&failure.value)) {
        // `EPERM` is worded as something that may pass; other errors show their number, so 13 ends
        // in "(error 13)".
        if (file->error == EPERM)
            return "This computer didn\u2019t allow that just now. Try again in a moment.";
        return "Couldn\u2019t change start at login (error " + std::to_string(file->error) + ").";
    }
    return "This copy of Quenmire Server is missing what it needs to start at login.";
}

std::optional<std::string> message(const StartAtLogin::TurnedOn& turnedOn) {
    if (const auto* why = std::get_if<StartAtLogin::Unavailable>(&turnedOn.value)) return message(*why);
    if (const auto* failure = std::get_if<StartAtLogin::Failure>(&turnedOn.value))
        return messageForFailure(*failure);
    // Registered, or an earlier "off" taken back: the caller gets nothing to show.
    return std::nullopt;
}

} // namespace quenmire::tray::SharingAtLogin
