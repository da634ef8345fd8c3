/*
 * Prints which kind of failure it was with its detail in brackets, so a locked keyring reads
 * "status(locked)".
 */
#include "password/PasswordStoreError.h"

namespace quenmire::password {

std::string PasswordStoreError::description() const {
    if (const auto* refused = std::get_if<Refused>(&value))
        return "refused(" + ServerPasswordRule::nestedDescription(refused->problem) + ")";
    return "status(" + name(std::get<Status>(value).status) + ")";
}

} // namespace quenmire::password
