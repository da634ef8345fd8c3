#pragma once

#include "password/KeyringAnswer.h"
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quenmire::password {

// Which item a keyring call is about. The data-protection fields are set
// only for that variant of the store (SecretStoreChoice).
struct SecretItemQuery {
    std::string service;
    std::string account;
    std::optional<std::string> accessGroup;
    // False for searches in the data-protection variant: answer with a
    // status rather than ask the user.
    bool interactionAllowed = true;
    bool operator==(const SecretItemQuery&) const = default;
};

// What an addition or update sets: the label and the password's bytes (no
// terminator, no line break).
struct SecretItemAttributes {
    std::string label;
    std::string data;
    // Set on additions in the data-protection variant only: the item is
    // readable after the first unlock and on this device only.
    bool accessibleAfterFirstUnlockThisDeviceOnly = false;
    bool operator==(const SecretItemAttributes&) const = default;
};

// The four item calls of a keyring, as a table so that the store's logic
// runs without one. Each may be called from any thread and returns the
// keyring's answer. The Linux table speaks to the Secret Service
// (system/SecretServiceCalls.h).
struct SecretItemCalls {
    struct Found {
        KeyringAnswer status = KeyringAnswer::ok;
        // The item's data, when the call found it.
        std::optional<std::string> data;
        bool operator==(const Found&) const = default;
    };

    std::function<Found(const SecretItemQuery& query)> copyMatching;
    std::function<KeyringAnswer(const SecretItemQuery& query, const SecretItemAttributes& attributes)> add;
    std::function<KeyringAnswer(const SecretItemQuery& query, const SecretItemAttributes& changes)> update;
    std::function<KeyringAnswer(const SecretItemQuery& query)> remove;
};

} // namespace quenmire::password
