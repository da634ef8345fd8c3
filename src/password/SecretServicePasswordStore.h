#pragma once

#include "password/SecretItemCalls.h"
#include "password/SecretStoreChoice.h"
#include "password/SharingPasswordStore.h"

#include <string>

namespace quenmire::password {

// The sharing password as one generic-password item of the user's choice,
// through a table of item calls. Holds no mutable state and takes no lock:
// any thread may call it, and each call blocks for as long as the choice
// takes. Only the single update after a racing addition is retried here;
// retrying a failed read is the resume driver's business.
class SecretServicePasswordStore final : public SharingPasswordStore {
  public:
    static constexpr const char* service = "com.quenmirelabs.viewer.server";
    static constexpr const char* account = "screen-sharing";
    static constexpr const char* label = "Quenmire Server screen-sharing password";

    SecretServicePasswordStore(SecretStoreChoice choice, std::string itemService, std::string itemAccount,
                               std::string itemLabel, SecretItemCalls calls);

    StoredPassword read() override;
    PasswordWrite write(const std::string& password) override;
    std::optional<PasswordStoreError> remove() override;

  private:
    SecretItemQuery identity() const;
    SecretItemQuery search() const;

    SecretStoreChoice choice_;
    std::string service_;
    std::string account_;
    std::string label_;
    SecretItemCalls calls_;
};

} // namespace quenmire::password
