/*
 * Describes the result of a keyring read for logs without showing the password, and applies the
 * password rule in both directions. Bytes read back become either a password or a corrupt result
 * that carries the rule's reason; text to be kept becomes either its own bytes or a refusal.
 */
#include "password/StoredPassword.h"

#include "support/LogDescription.h"

namespace quenmire::password {

std::string StoredPassword::Unreadable::description() const {
    if (const auto* status = std::get_if<Status>(&value)) return "status(" + name(status->status) + ")";
    if (const auto* corrupt = std::get_if<Corrupt>(&value))
        return "corrupt(" + ServerPasswordRule::nestedDescription(corrupt->problem) + ")";
    if (std::holds_alternative<TimedOut>(value)) return "timedOut";
    // The one alternative left is NoData; a new one would be logged as this unless it gets its own
    // test above.
    return "noData";
}

std::string StoredPassword::description() const {
    if (std::holds_alternative<Value>(value))
        return "value(" + std::string(support::LogDescription::hidden) + ")";
    if (const auto* why = std::get_if<Unreadable>(&value)) {
        return "unreadable(" +
               support::LogDescription::nested("password.StoredPassword.Unreadable", why->description()) +
               ")";
    }
    return "absent";
}

// The place is kept only with an accepted password; a corrupt result does not tell where the bytes
// were found.
StoredPassword StoredPassword::judging(std::string_view bytes, std::optional<PasswordPlace> place) {
    ServerPasswordRule::Result result = ServerPasswordRule::password(bytes);
    if (auto* accepted = std::get_if<std::string>(&result))
        return password(std::move(*accepted), std::move(place));
    return unreadable(Unreadable::corrupt(std::get<ServerPasswordRule::Problem>(result)));
}

std::variant<std::string, PasswordStoreError> StoredPasswordBytes::toKeep(std::string_view password) {
    if (auto problem = ServerPasswordRule::problemWriting(password))
        return PasswordStoreError::refused(*problem);
    return std::string(password);
}

} // namespace quenmire::password
