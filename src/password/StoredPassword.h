#pragma once

#include "password/KeyringAnswer.h"
#include "password/PasswordPlace.h"
#include "password/PasswordStoreError.h"
#include "password/ServerPasswordRule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quenmire::password {

// The saved password as a read of the keyring gives it: the password,
// something that gives no password, or nothing saved. A value.
struct StoredPassword {
    // Why a read gave no password: the keyring's answer, stored bytes that
    // break the password rule, no answer in time, or success without data.
    struct Unreadable {
        struct Status {
            KeyringAnswer status = KeyringAnswer::failed;
            bool operator==(const Status&) const = default;
        };
        struct Corrupt {
            ServerPasswordRule::Problem problem{};
            bool operator==(const Corrupt&) const = default;
        };
        struct TimedOut {
            bool operator==(const TimedOut&) const = default;
        };
        struct NoData {
            bool operator==(const NoData&) const = default;
        };
        std::variant<Status, Corrupt, TimedOut, NoData> value;

        static Unreadable status(KeyringAnswer status) { return {Status{status}}; }
        static Unreadable corrupt(ServerPasswordRule::Problem problem) { return {Corrupt{problem}}; }
        static Unreadable timedOut() { return {TimedOut{}}; }
        static Unreadable noData() { return {NoData{}}; }

        // "status(locked)", "corrupt(quenmire.password.ServerPasswordRule.Problem.empty)".
        std::string description() const;
        bool operator==(const Unreadable&) const = default;
    };

    struct Value {
        std::string password;
        // Where the store found it, where it says.
        std::optional<PasswordPlace> place = std::nullopt;
        bool operator==(const Value&) const = default;
    };
    struct Absent {
        bool operator==(const Absent&) const = default;
    };
    std::variant<Value, Unreadable, Absent> value;

    static StoredPassword password(std::string password, std::optional<PasswordPlace> place = std::nullopt) {
        return {Value{std::move(password), std::move(place)}};
    }
    static StoredPassword unreadable(Unreadable why) { return {std::move(why)}; }
    static StoredPassword absent() { return {Absent{}}; }

    // The password the rule accepts in `bytes`, found in `place`, or
    // `unreadable(corrupt)`.
    static StoredPassword judging(std::string_view bytes, std::optional<PasswordPlace> place = std::nullopt);

    // The password itself is never written: "value(<hidden>)".
    std::string description() const;
    bool operator==(const StoredPassword&) const = default;
};

namespace StoredPasswordBytes {

// The bytes to store for a password given as text, or `refused` when the
// rule refuses the text or would give back other text on reading (a
// trailing line break is never stored).
std::variant<std::string, PasswordStoreError> toKeep(std::string_view password);

} // namespace StoredPasswordBytes

} // namespace quenmire::password
