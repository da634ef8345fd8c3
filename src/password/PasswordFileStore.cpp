/*
 * Puts the password file behind the store interface by calling `ServerPasswordFile` and turning
 * the problems it throws into results. A problem with the password itself is reported as such; the
 * others become a keyring answer through `statusOf`.
 */
#include "password/PasswordFileStore.h"

#include "password/KeyringAnswer.h"
#include "password/ServerPasswordFile.h"

#include <cerrno>
#include <unistd.h>

namespace quenmire::password {

namespace {

// Callers ask `passwordProblem()` first, so a broken password rule does not end up here as
// `notAvailable`. That answer matters to FallbackPasswordStore, which reads it as a store that
// cannot keep a password.
KeyringAnswer statusOf(const ServerPasswordFile::Problem& problem) {
    const auto& value = problem.value();
    if (std::holds_alternative<ServerPasswordFile::Problem::NotYours>(value) ||
        std::holds_alternative<ServerPasswordFile::Problem::Exposed>(value))
        return KeyringAnswer::refused;
    return KeyringAnswer::notAvailable;
}

} // namespace

PasswordFileStore::PasswordFileStore(std::string path) : path_(std::move(path)) {}

StoredPassword PasswordFileStore::read() {
    try {
        std::optional<std::string> password = ServerPasswordFile::load(path_);
        return password ? StoredPassword::password(std::move(*password), PasswordPlace::inFile(path_))
                        : StoredPassword::absent();
    } catch (const ServerPasswordFile::Problem& problem) {
        // The file could be read but its content breaks the password rule, which is told apart
        // from a file that could not be had.
        if (auto rule = problem.passwordProblem())
            return StoredPassword::unreadable(StoredPassword::Unreadable::corrupt(*rule));
        return StoredPassword::unreadable(StoredPassword::Unreadable::status(statusOf(problem)));
    }
}

PasswordWrite PasswordFileStore::write(const std::string& password) {
    // The rule is checked before the file is touched, so a refused password leaves the one saved
    // earlier as it was.
    auto kept = StoredPasswordBytes::toKeep(password);
    if (const auto* refused = std::get_if<PasswordStoreError>(&kept)) return *refused;
    try {
        ServerPasswordFile::store(password, path_);
        return PasswordPlace::inFile(path_);
    } catch (const ServerPasswordFile::Problem& problem) {
        if (auto rule = problem.passwordProblem()) return PasswordStoreError::refused(*rule);
        return PasswordStoreError::status(statusOf(problem));
    }
}

std::optional<PasswordStoreError> PasswordFileStore::remove() {
    // A file that is already gone counts as removed, so removing twice succeeds both times.
    if (::unlink(path_.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return PasswordStoreError::status(KeyringAnswer::notAvailable);
}

} // namespace quenmire::password
