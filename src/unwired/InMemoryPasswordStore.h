#pragma once

// Neither program uses this: a password store held in memory, for tests.

#include "password/KeyringAnswer.h"
#include "password/SharingPasswordStore.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quenmire::unwired {

// A password store held in memory, which can be told to fail every call with
// a keyring answer. It stands for the store it says its writes keep the
// password in (the keyring unless told otherwise). For tests and tools; any
// thread may call it.
class InMemoryPasswordStore final : public password::SharingPasswordStore {
  public:
    explicit InMemoryPasswordStore(std::optional<std::string> bytes = std::nullopt,
                                   password::PasswordPlace place = password::PasswordPlace::inKeyring());

    // From now on every call fails with `status`; none lifts the refusal.
    void refuse(std::optional<password::KeyringAnswer> status);
    std::optional<std::string> heldBytes() const;

    password::StoredPassword read() override;
    password::PasswordWrite write(const std::string& password) override;
    std::optional<password::PasswordStoreError> remove() override;

  private:
    const password::PasswordPlace place_;
    mutable std::mutex lock_;
    std::optional<std::string> saved_;
    std::optional<password::KeyringAnswer> refusal_;
};

} // namespace quenmire::unwired
