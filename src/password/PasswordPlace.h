#pragma once

#include "password/PasswordStoreError.h"

#include <optional>
#include <string>
#include <variant>

namespace quenmire::password {

// Where a store keeps a password it wrote: in the keyring, in the owner-only
// password file (its path), or in both. A value.
struct PasswordPlace {
    bool keyring = false;
    std::optional<std::string> file;

    static PasswordPlace inKeyring() { return {true, std::nullopt}; }
    static PasswordPlace inFile(std::string path) { return {false, std::move(path)}; }
    // Every place of `a` and of `b`.
    static PasswordPlace both(const PasswordPlace& a, const PasswordPlace& b);

    // "keyring", "file(/home/u/.config/quenmire/password)",
    // "keyring and file(…)", "nowhere".
    std::string description() const;
    bool operator==(const PasswordPlace&) const = default;
};

// What a write did: where the password is kept now, or why it was not kept.
using PasswordWrite = std::variant<PasswordPlace, PasswordStoreError>;

} // namespace quenmire::password
