/*
 * Presents two stores as one by asking the preferred store first and letting its answer decide
 * what the fallback is asked. Reads, writes and removals share one test, `cannotKeep`, which tells
 * a keyring that is not there from one that said no. Only the first opens the way to the fallback
 * alone; the second stands as the answer, except that a removal still empties the fallback too.
 */
#include "password/FallbackPasswordStore.h"

#include "password/KeyringAnswer.h"

#include <stdexcept>

namespace quenmire::password {

namespace {

// False for a success and for a password the rule refused: a text that breaks the rule must not be
// tried on the fallback.
bool couldNotKeep(const std::optional<PasswordStoreError>& failure) {
    if (!failure) return false;
    const auto* status = std::get_if<PasswordStoreError::Status>(&failure->value);
    return status && FallbackPasswordStore::cannotKeep(status->status);
}

// Nothing there, or nobody there to ask.
bool foundNothing(const StoredPassword& read) {
    if (std::holds_alternative<StoredPassword::Absent>(read.value)) return true;
    const auto* unreadable = std::get_if<StoredPassword::Unreadable>(&read.value);
    if (!unreadable) return false;
    const auto* status = std::get_if<StoredPassword::Unreadable::Status>(&unreadable->value);
    return status && FallbackPasswordStore::cannotKeep(status->status);
}

} // namespace

FallbackPasswordStore::FallbackPasswordStore(std::shared_ptr<SharingPasswordStore> preferred,
                                             std::shared_ptr<SharingPasswordStore> fallback)
    : preferred_(std::move(preferred)), fallback_(std::move(fallback)) {
    if (!preferred_ || !fallback_) throw std::invalid_argument("a fallback password store needs both stores");
}

bool FallbackPasswordStore::cannotKeep(KeyringAnswer status) {
    return status == KeyringAnswer::notAvailable || status == KeyringAnswer::noCollection;
}

StoredPassword FallbackPasswordStore::read() {
    StoredPassword preferred = preferred_->read();
    const bool hasPassword = std::holds_alternative<StoredPassword::Value>(preferred.value);
    // A locked keyring, a dismissed prompt, a refusal: no password, rather
    // than one the keyring may have replaced.
    if (!hasPassword && !foundNothing(preferred)) return preferred;
    // Reached with a password from the preferred store or with nothing from it. Anything but
    // `Absent` in the fallback now wins, even an unreadable file, so a password file that others
    // can read hides a good keyring password.
    StoredPassword fallback = fallback_->read();
    if (!std::holds_alternative<StoredPassword::Absent>(fallback.value)) {
        // Kept in both where both hold this very password.
        auto* found = std::get_if<StoredPassword::Value>(&fallback.value);
        // Places are merged only for equal passwords. With "a" in the keyring and "b" in the file,
        // "b" is returned with the file as its only place.
        const auto* also = std::get_if<StoredPassword::Value>(&preferred.value);
        if (found && also && also->password == found->password && found->place && also->place)
            found->place = PasswordPlace::both(*also->place, *found->place);
        return fallback;
    }
    return hasPassword ? preferred : fallback;
}

PasswordWrite FallbackPasswordStore::write(const std::string& password) {
    PasswordWrite preferred = preferred_->write(password);
    if (const auto* failure = std::get_if<PasswordStoreError>(&preferred))
        return couldNotKeep(*failure) ? fallback_->write(password) : preferred;
    // The keyring has the new password by now. An absent fallback stays absent, so no copy in the
    // clear is made where the keyring suffices.
    if (std::holds_alternative<StoredPassword::Absent>(fallback_->read().value)) return preferred;
    PasswordWrite fallback = fallback_->write(password);
    if (const auto* kept = std::get_if<PasswordPlace>(&fallback))
        return PasswordPlace::both(std::get<PasswordPlace>(preferred), *kept);
    // `remove` returns an error or none, so this is the case where emptying worked: the old
    // password is gone and the keyring's success stands.
    if (!fallback_->remove()) return preferred;
    return fallback;
}

std::optional<PasswordStoreError> FallbackPasswordStore::remove() {
    std::optional<PasswordStoreError> preferred = preferred_->remove();
    std::optional<PasswordStoreError> fallback = fallback_->remove();
    // Both removals have run by now, so a failure in the preferred store never keeps the fallback
    // from being emptied.
    if (preferred && !couldNotKeep(preferred)) return preferred;
    return fallback;
}

} // namespace quenmire::password
