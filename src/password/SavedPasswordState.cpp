/*
 * Renders the state as text by trying the variant's alternatives in turn, reporting a known
 * password as present or absent without copying it.
 */
#include "password/SavedPasswordState.h"

#include "support/LogDescription.h"

namespace quenmire::password {

std::string SavedPasswordState::description() const {
    if (const auto* known = std::get_if<Known>(&value)) {
        return "known(" +
               (known->password ? std::string(support::LogDescription::hidden) : std::string("nil")) + ")";
    }
    if (const auto* why = std::get_if<StoredPassword::Unreadable>(&value)) {
        return "unreadable(" +
               support::LogDescription::nested("password.StoredPassword.Unreadable", why->description()) +
               ")";
    }
    // Neither alternative left carries data, so a bare name says everything.
    return std::holds_alternative<NotRead>(value) ? "notRead" : "reading";
}

} // namespace quenmire::password
