#include "password/FallbackPasswordStore.h"
#include "password/Uses.h"

#include "password/SecretStoreStatus.h"

#include <stdexcept>

namespace quenmire::password {

namespace {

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

bool FallbackPasswordStore::cannotKeep(std::int32_t status) {
    return status == SecretStoreStatus::notAvailable || status == SecretStoreStatus::noSuchCollection;
}

StoredPassword FallbackPasswordStore::read() {
    StoredPassword preferred = preferred_->read();
    if (std::holds_alternative<StoredPassword::Value>(preferred.value)) return preferred;
    StoredPassword fallback = fallback_->read();
    if (std::holds_alternative<StoredPassword::Value>(fallback.value)) return fallback;
    return foundNothing(preferred) ? fallback : preferred;
}

std::optional<PasswordStoreError> FallbackPasswordStore::write(const std::string& password) {
    std::optional<PasswordStoreError> failure = preferred_->write(password);
    if (!couldNotKeep(failure)) return failure;
    return fallback_->write(password);
}

std::optional<PasswordStoreError> FallbackPasswordStore::remove() {
    std::optional<PasswordStoreError> preferred = preferred_->remove();
    std::optional<PasswordStoreError> fallback = fallback_->remove();
    if (preferred && !couldNotKeep(preferred)) return preferred;
    return fallback;
}

} // namespace quenmire::password
