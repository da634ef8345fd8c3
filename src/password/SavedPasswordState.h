#pragma once

#include "password/StoredPassword.h"

#include <optional>
#include <string>
#include <variant>

namespace quenmire::password {

// What the application knows of the saved password: known (none when it is
// known that none is saved), unreadable, nothing yet, or the first read
// under way. A value.
struct SavedPasswordState {
    struct Known {
        std::optional<std::string> password;
        bool operator==(const Known&) const = default;
    };
    struct NotRead {
        bool operator==(const NotRead&) const = default;
    };
    struct Reading {
        bool operator==(const Reading&) const = default;
    };
    std::variant<Known, StoredPassword::Unreadable, NotRead, Reading> value;

    static SavedPasswordState known(std::optional<std::string> password) {
        return {Known{std::move(password)}};
    }
    static SavedPasswordState unreadable(StoredPassword::Unreadable why) { return {std::move(why)}; }
    static SavedPasswordState notRead() { return {NotRead{}}; }
    static SavedPasswordState reading() { return {Reading{}}; }

    // The password is never written: "known(<hidden>)", "known(nil)".
    std::string description() const;
    bool operator==(const SavedPasswordState&) const = default;
};

// What a write of the saved password does: saves a new one or removes it.
enum class PasswordChange { save, remove };

// The last save or removal of the password that went wrong, and whether the
// store still holds the password saved before. A value.
struct SavedPasswordFailure {
    using Change = PasswordChange;
    Change change = Change::save;
    PasswordStoreError error;
    bool earlierStillSaved = false;
    bool operator==(const SavedPasswordFailure&) const = default;
};

} // namespace quenmire::password
