#pragma once

#include "password/KeyringAnswer.h"
#include "password/ServerPasswordRule.h"

#include <cstdint>
#include <string>
#include <variant>

namespace quenmire::password {

// Why a password store's write or removal failed: the password rule
// refused the text (nothing was stored), or the keyring answered with a
// failure.
struct PasswordStoreError {
    struct Refused {
        ServerPasswordRule::Problem problem{};
        bool operator==(const Refused&) const = default;
    };
    struct Status {
        KeyringAnswer status = KeyringAnswer::failed;
        bool operator==(const Status&) const = default;
    };
    std::variant<Refused, Status> value;

    static PasswordStoreError refused(ServerPasswordRule::Problem problem) { return {Refused{problem}}; }
    static PasswordStoreError status(KeyringAnswer status) { return {Status{status}}; }

    std::string description() const;
    bool operator==(const PasswordStoreError&) const = default;
};

} // namespace quenmire::password
