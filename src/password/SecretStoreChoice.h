#pragma once

#include <string>
#include <variant>

namespace quenmire::password {

// Which of the user's secret stores holds the password: the shared one of
// an access group, or the user's own.
struct SecretStoreChoice {
    struct DataProtection {
        std::string accessGroup;
        bool operator==(const DataProtection&) const = default;
    };
    struct FileBased {
        bool operator==(const FileBased&) const = default;
    };
    std::variant<DataProtection, FileBased> value;

    static SecretStoreChoice dataProtection(std::string accessGroup) {
        return {DataProtection{std::move(accessGroup)}};
    }
    static SecretStoreChoice fileBased() { return {FileBased{}}; }
    bool operator==(const SecretStoreChoice&) const = default;
};

} // namespace quenmire::password
