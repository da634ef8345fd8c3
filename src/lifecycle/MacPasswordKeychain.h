#pragma once

#include "lifecycle/KeychainCalls.h"
#include "lifecycle/MacSharingAtLoginChoices.h"
#include "lifecycle/SharingPasswordStore.h"

#include <string>

namespace RemoteFramebufferServer {

// The sharing password as one generic-password item of the user's keychain,
// through a table of item calls. Holds no mutable state and takes no lock:
// any thread may call it, and each call blocks for as long as the keychain
// takes. Only the single update after a racing addition is retried here;
// retrying a failed read is the resume driver's business.
class MacPasswordKeychain final : public SharingPasswordStore {
public:
    static constexpr const char* service = "com.quenmirelabs.viewer.server";
    static constexpr const char* account = "screen-sharing";
    static constexpr const char* label = "Quenmire Server screen-sharing password";

    MacPasswordKeychain(MacSharingAtLogin::Keychain keychain, std::string itemService, std::string itemAccount,
                        std::string itemLabel, KeychainCalls calls);

    StoredPassword read() override;
    std::optional<PasswordStoreError> write(const std::string& password) override;
    std::optional<PasswordStoreError> remove() override;

private:
    KeychainQuery identity() const;
    KeychainQuery search() const;

    MacSharingAtLogin::Keychain keychain_;
    std::string service_;
    std::string account_;
    std::string label_;
    KeychainCalls calls_;
};

} // namespace RemoteFramebufferServer
