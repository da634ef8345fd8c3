#pragma once

#include "password/KeyringAnswer.h"
#include "password/SharingPasswordStore.h"

#include <cstdint>
#include <memory>

namespace quenmire::password {

// The saved password in two stores: a preferred one (the keyring) and a
// fallback (the owner-only password file, which `quenmire-server --setup`
// writes and `quenmire-server` reads). The fallback keeps the password only
// where no keyring can keep it at all; where both hold one, they hold the
// same, so that a password a person replaced never comes back from the
// other store.
//
// - read: an answer of the preferred store that is neither a password nor
//   "nothing here" (a keyring that is locked, asks, refuses or fails)
//   stands: the fallback is not asked, and no password is had. Otherwise
//   the fallback's password wins wherever it holds anything, as it is what
//   `quenmire-server` takes: it is the newer of the two whenever they
//   differ, since every write here keeps it in step and only the server's
//   own set-up writes it alone. Else the preferred store's password, or
//   nothing. A password both stores hold is said to be kept in both.
// - write: into the preferred store; where that store cannot keep a
//   password at all (its status says it is not there or has nowhere to put
//   the item), into the fallback, whose outcome is the write's. Where the
//   preferred store keeps it and the fallback holds anything, the fallback
//   is written too, or emptied where it cannot be written; a fallback left
//   holding the earlier password fails the write with its status.
// - remove: from both, since a password found in either counts; the
//   preferred store's failure is reported first, unless that store cannot
//   be reached.
//
// Holds no state of its own: any thread may call it as the two stores allow.
class FallbackPasswordStore final : public SharingPasswordStore {
  public:
    FallbackPasswordStore(std::shared_ptr<SharingPasswordStore> preferred,
                          std::shared_ptr<SharingPasswordStore> fallback);

    // Whether a preferred store's status means it cannot keep a password
    // now, whoever asks (no Secret Service, or no collection for the item).
    static bool cannotKeep(KeyringAnswer status);

    StoredPassword read() override;
    PasswordWrite write(const std::string& password) override;
    std::optional<PasswordStoreError> remove() override;

  private:
    const std::shared_ptr<SharingPasswordStore> preferred_;
    const std::shared_ptr<SharingPasswordStore> fallback_;
};

} // namespace quenmire::password
