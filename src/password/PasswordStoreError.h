#pragma once

#include "password/ServerPasswordRule.h"
#include "password/Uses.h"

#include <cstdint>
#include <string>
#include <variant>

namespace quenmire::password {

// Why a keychain write or removal failed: the password rule refused the
// text (nothing was stored), or the keychain answered with a status.
struct PasswordStoreError {
    struct Refused {
        ServerPasswordRule::Problem problem{};
        bool operator==(const Refused&) const = default;
    };
    struct Status {
        std::int32_t status = 0;
        bool operator==(const Status&) const = default;
    };
    std::variant<Refused, Status> value;

    static PasswordStoreError refused(ServerPasswordRule::Problem problem) { return {Refused{problem}}; }
    static PasswordStoreError status(std::int32_t status) { return {Status{status}}; }

    std::string description() const;
    bool operator==(const PasswordStoreError&) const = default;
};

} // namespace quenmire::password
