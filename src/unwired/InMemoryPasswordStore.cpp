/*
 * Implements the password store calls over an optional string in memory. One mutex guards both the
 * saved bytes and the refusal, so a call sees the two as they stand at one moment.
 */
#include "unwired/InMemoryPasswordStore.h"

namespace quenmire::unwired {

using password::KeyringAnswer;
namespace StoredPasswordBytes = password::StoredPasswordBytes;
using password::PasswordPlace;
using password::PasswordStoreError;
using password::PasswordWrite;
using password::StoredPassword;

InMemoryPasswordStore::InMemoryPasswordStore(std::optional<std::string> bytes, PasswordPlace place)
    : place_(std::move(place)), saved_(std::move(bytes)) {}

void InMemoryPasswordStore::refuse(std::optional<KeyringAnswer> status) {
    std::lock_guard guard(lock_);
    refusal_ = status;
}

// Ignores a refusal and gives the bytes unjudged, so a test can look at them while the other calls
// fail.
std::optional<std::string> InMemoryPasswordStore::heldBytes() const {
    std::lock_guard guard(lock_);
    return saved_;
}

StoredPassword InMemoryPasswordStore::read() {
    std::lock_guard guard(lock_);
    // Checked before the bytes, so a refusing store reads as unreadable even when it is empty.
    if (refusal_) return StoredPassword::unreadable(StoredPassword::Unreadable::status(*refusal_));
    if (!saved_) return StoredPassword::absent();
    return StoredPassword::judging(*saved_, place_);
}

PasswordWrite InMemoryPasswordStore::write(const std::string& password) {
    // The password is checked before the refusal, so an unacceptable one gives its own error and
    // leaves the saved bytes alone.
    auto kept = StoredPasswordBytes::toKeep(password);
    if (const auto* refused = std::get_if<PasswordStoreError>(&kept)) return *refused;
    std::lock_guard guard(lock_);
    if (refusal_) return PasswordStoreError::status(*refusal_);
    saved_ = std::move(std::get<std::string>(kept));
    return place_;
}

std::optional<PasswordStoreError> InMemoryPasswordStore::remove() {
    std::lock_guard guard(lock_);
    if (refusal_) return PasswordStoreError::status(*refusal_);
    // Removing when nothing is saved succeeds too.
    saved_.reset();
    return std::nullopt;
}

} // namespace quenmire::unwired
