/*
 * Keeps the password as one keyring item by turning each read, save or removal into calls from the
 * table given at construction. Reads, updates and removals look the item up with `search()`, while
 * an addition describes it with `identity()`. A missing item counts as absence on reading, as a
 * reason to add on saving and as success on removal; other failures carry the keyring's status to
 * the caller.
 */
#include "password/SecretServicePasswordStore.h"

#include "password/KeyringAnswer.h"

namespace quenmire::password {

SecretServicePasswordStore::SecretServicePasswordStore(SecretStoreChoice choice, std::string itemService,
                                                       std::string itemAccount, std::string itemLabel,
                                                       SecretItemCalls calls)
    : choice_(std::move(choice)), service_(std::move(itemService)), account_(std::move(itemAccount)),
      label_(std::move(itemLabel)), calls_(std::move(calls)) {}

SecretItemQuery SecretServicePasswordStore::identity() const {
    SecretItemQuery query{service_, account_, std::nullopt, true};
    // Only this variant fills the access group, so the other methods take a filled group as the
    // sign of data protection.
    if (const auto* variant = std::get_if<SecretStoreChoice::DataProtection>(&choice_.value))
        query.accessGroup = variant->accessGroup;
    return query;
}

SecretItemQuery SecretServicePasswordStore::search() const {
    SecretItemQuery query = identity();
    // The data-protection variant never prompts: a read that needs the user
    // answers with a status instead.
    if (query.accessGroup) query.interactionAllowed = false;
    return query;
}

StoredPassword SecretServicePasswordStore::read() {
    SecretItemCalls::Found found = calls_.copyMatching(search());
    if (found.status == KeyringAnswer::itemNotFound) return StoredPassword::absent();
    if (found.status != KeyringAnswer::ok)
        return StoredPassword::unreadable(StoredPassword::Unreadable::status(found.status));
    // The keyring said the item exists, so missing data is unreadable; answering absent would
    // claim that no password is saved.
    if (!found.data) return StoredPassword::unreadable(StoredPassword::Unreadable::noData());
    return StoredPassword::judging(*found.data, PasswordPlace::inKeyring());
}

PasswordWrite SecretServicePasswordStore::write(const std::string& password) {
    auto kept = StoredPasswordBytes::toKeep(password);
    if (const auto* refused = std::get_if<PasswordStoreError>(&kept)) return *refused;
    const std::string& bytes = std::get<std::string>(kept);

    SecretItemAttributes changes{label_, bytes, false};
    // An existing item is changed in place. Only `itemNotFound` leads on to an addition; another
    // failure goes straight to the final return.
    KeyringAnswer status = calls_.update(search(), changes);
    if (status == KeyringAnswer::ok) return PasswordPlace::inKeyring();
    if (status == KeyringAnswer::itemNotFound) {
        SecretItemAttributes addition{label_, bytes, identity().accessGroup.has_value()};
        status = calls_.add(identity(), addition);
        if (status == KeyringAnswer::ok) return PasswordPlace::inKeyring();
        // Another writer added the item in between: update theirs, once.
        if (status == KeyringAnswer::duplicateItem) {
            status = calls_.update(search(), changes);
            if (status == KeyringAnswer::ok) return PasswordPlace::inKeyring();
        }
    }
    // `status` is from the last call made: when the second update fails, its own answer is
    // reported, not the earlier `duplicateItem`.
    return PasswordStoreError::status(status);
}

std::optional<PasswordStoreError> SecretServicePasswordStore::remove() {
    KeyringAnswer status = calls_.remove(search());
    if (status == KeyringAnswer::ok || status == KeyringAnswer::itemNotFound) return std::nullopt;
    return PasswordStoreError::status(status);
}

} // namespace quenmire::password
