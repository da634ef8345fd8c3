/*
 * Reads, writes and removes one keychain item through the call table, turning its status codes
 * into stored-password results and errors. identity names the item and search narrows that for
 * calls on an existing one; only an addition uses identity directly. The presence of an access
 * group marks the data-protection variant throughout.
 */
#include "lifecycle/MacPasswordKeychain.h"

#include "lifecycle/KeychainStatus.h"

namespace RemoteFramebufferServer {

MacPasswordKeychain::MacPasswordKeychain(MacSharingAtLogin::Keychain keychain, std::string itemService,
                                         std::string itemAccount, std::string itemLabel, KeychainCalls calls)
    : keychain_(std::move(keychain)), service_(std::move(itemService)), account_(std::move(itemAccount)),
      label_(std::move(itemLabel)), calls_(std::move(calls)) {}

KeychainQuery MacPasswordKeychain::identity() const {
    KeychainQuery query{service_, account_, std::nullopt, true};
    if (const auto* variant = std::get_if<MacSharingAtLogin::Keychain::DataProtection>(&keychain_.value))
        query.accessGroup = variant->accessGroup;
    return query;
}

KeychainQuery MacPasswordKeychain::search() const {
    KeychainQuery query = identity();
    // The data-protection variant never prompts: a read that needs the user
    // answers with a status instead.
    if (query.accessGroup) query.interactionAllowed = false;
    return query;
}

// Only itemNotFound means that there is no password. Any other failure is unreadable, so a
// keychain that cannot answer is not mistaken for an empty one.
StoredPassword MacPasswordKeychain::read() {
    KeychainCalls::Found found = calls_.copyMatching(search());
    if (found.status == KeychainStatus::itemNotFound) return StoredPassword::absent();
    if (found.status != KeychainStatus::success)
        return StoredPassword::unreadable(StoredPassword::Unreadable::status(found.status));
    if (!found.data) return StoredPassword::unreadable(StoredPassword::Unreadable::noData());
    return StoredPassword::judging(*found.data);
}

std::optional<PasswordStoreError> MacPasswordKeychain::write(const std::string& password) {
    // A password that may not be kept is refused here, before the keychain is touched.
    auto kept = StoredPasswordBytes::toKeep(password);
    if (const auto* refused = std::get_if<PasswordStoreError>(&kept)) return *refused;
    const std::string& bytes = std::get<std::string>(kept);

    KeychainAttributes changes{label_, bytes, false};
    // Updating first replaces an existing item in place; only itemNotFound leads to an addition.
    std::int32_t status = calls_.update(search(), changes);
    if (status == KeychainStatus::success) return std::nullopt;
    if (status == KeychainStatus::itemNotFound) {
        KeychainAttributes addition{label_, bytes, identity().accessGroup.has_value()};
        status = calls_.add(identity(), addition);
        if (status == KeychainStatus::success) return std::nullopt;
        // Another writer added the item in between: update theirs, once.
        if (status == KeychainStatus::duplicateItem) {
            status = calls_.update(search(), changes);
            if (status == KeychainStatus::success) return std::nullopt;
        }
    }
    // The status is that of the last call made, so after a lost race it comes from the second
    // update.
    return PasswordStoreError::status(status);
}

// A missing item counts as removed, so removing twice succeeds.
std::optional<PasswordStoreError> MacPasswordKeychain::remove() {
    std::int32_t status = calls_.remove(search());
    if (status == KeychainStatus::success || status == KeychainStatus::itemNotFound) return std::nullopt;
    return PasswordStoreError::status(status);
}

} // namespace RemoteFramebufferServer
