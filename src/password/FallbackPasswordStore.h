#pragma once

#include "password/SharingPasswordStore.h"
#include "password/Uses.h"

#include <cstdint>
#include <memory>

namespace quenmire::password {

// The saved password in two stores: a preferred one (the keyring) and a
// fallback (the owner-only password file) that keeps it where the preferred
// one cannot, and that other tools may have written.
//
// - read: the first store that holds a password gives it. With none, the
//   preferred store's answer stands unless it has nothing or cannot be
//   reached, so a locked keyring is still reported as one; else the
//   fallback's.
// - write: into the preferred store; where that store cannot keep a
//   password at all (its status says it is not there or has nowhere to put
//   the item), into the fallback, whose outcome is the write's.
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
    static bool cannotKeep(std::int32_t status);

    StoredPassword read() override;
    std::optional<PasswordStoreError> write(const std::string& password) override;
    std::optional<PasswordStoreError> remove() override;

  private:
    const std::shared_ptr<SharingPasswordStore> preferred_;
    const std::shared_ptr<SharingPasswordStore> fallback_;
};

} // namespace quenmire::password
