#pragma once

#include <string>

namespace quenmire::password {

// What the keyring answered a call. The Secret Service's errors map onto
// these, so the resume decisions and their texts hold whichever store
// answered. Only `notAvailable` (no Secret Service to ask) and
// `noCollection` (nowhere in it to put the item) mean that no keyring can
// keep the password at all; every other answer is the keyring's, which
// stands.
enum class KeyringAnswer {
    ok,
    itemNotFound,
    duplicateItem,
    // The person declined the keyring's prompt.
    declined,
    // The keyring is locked and may not ask to be unlocked.
    locked,
    // The keyring refused the call.
    refused,
    noCollection,
    notAvailable,
    // Any other failure: an error the keyring gave that has no name here, or
    // a store call that threw.
    failed,
};

// The answer's name, as in the code ("locked").
std::string name(KeyringAnswer answer);
// What went wrong, as a person reads it after "Couldn't read the saved
// password: " ("the keyring is locked").
std::string reason(KeyringAnswer answer);

} // namespace quenmire::password
