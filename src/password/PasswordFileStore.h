#pragma once

#include "password/SharingPasswordStore.h"

#include <string>

namespace quenmire::password {

// The saved password in the Linux edition's owner-only password file, for
// machines where no Secret Service runs. The file holds the password in the
// clear, guarded by its mode (0600, checked on every read) and owner. File
// problems become the keyring answers the resume decisions know
// (KeyringAnswer): a file someone else owns or others may read `refused`
// (asking again would not help), one that cannot be read or written
// `notAvailable`. Any thread may call; each call blocks on the file system.
class PasswordFileStore final : public SharingPasswordStore {
  public:
    explicit PasswordFileStore(std::string path);

    StoredPassword read() override;
    PasswordWrite write(const std::string& password) override;
    std::optional<PasswordStoreError> remove() override;

  private:
    std::string path_;
};

} // namespace quenmire::password
