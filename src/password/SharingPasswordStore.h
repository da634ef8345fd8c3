#pragma once

#include "password/PasswordPlace.h"
#include "password/StoredPassword.h"

#include <optional>
#include <string>

namespace quenmire::password {

// Where the sharing password is kept across runs. Calls block for as long as
// the store takes (a keyring may wait for the user to unlock it), so the
// application makes them off its main thread. Implementations say which
// threads may call them.
class SharingPasswordStore {
  public:
    virtual ~SharingPasswordStore() = default;

    virtual StoredPassword read() = 0;
    // Where the password is kept now, else why it was not stored.
    virtual PasswordWrite write(const std::string& password) = 0;
    // None when no password is stored any more (nothing stored is no failure).
    virtual std::optional<PasswordStoreError> remove() = 0;
};

} // namespace quenmire::password
