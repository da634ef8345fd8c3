/*
 * Gives each keyring answer two texts, a fixed name and a phrase for people. Both functions accept
 * any value and fall back to a general failure.
 */
#include "password/KeyringAnswer.h"

namespace quenmire::password {

std::string name(KeyringAnswer answer) {
    // There is no default case, so a compiler that checks enum switches can point out a new answer
    // that has no name. `failed` leaves the switch to share the return that also ends the
    // function.
    switch (answer) {
    case KeyringAnswer::ok:
        return "ok";
    case KeyringAnswer::itemNotFound:
        return "itemNotFound";
    case KeyringAnswer::duplicateItem:
        return "duplicateItem";
    case KeyringAnswer::declined:
        return "declined";
    case KeyringAnswer::locked:
        return "locked";
    case KeyringAnswer::refused:
        return "refused";
    case KeyringAnswer::noCollection:
        return "noCollection";
    case KeyringAnswer::notAvailable:
        return "notAvailable";
    case KeyringAnswer::failed:
        break;
    }
    return "failed";
}

std::string reason(KeyringAnswer answer) {
    switch (answer) {
    case KeyringAnswer::locked:
        return "the keyring is locked";
    case KeyringAnswer::refused:
        return "the keyring wouldn\u2019t allow it";
    case KeyringAnswer::declined:
        return "access to it was declined";
    case KeyringAnswer::noCollection:
        return "the keyring has no collection to keep it in";
    case KeyringAnswer::notAvailable:
        return "the keyring isn\u2019t available";
    // Takes `failed`, but also `ok`, `itemNotFound` and `duplicateItem`, so call this only for an
    // answer that is a failure.
    default:
        return "the keyring gave an error";
    }
}

} // namespace quenmire::password
