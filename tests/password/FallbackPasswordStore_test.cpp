#include "password/FallbackPasswordStore.h"
#include "password/InMemoryPasswordStore.h"
#include "password/SecretStoreStatus.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quenmire::password;

namespace {

namespace Status = SecretStoreStatus;

// One store as a case finds it: the password it holds, or the status with
// which it refuses every call.
struct Held {
    std::optional<std::string> bytes;
    std::optional<std::int32_t> refusal;
};

const Held nothing{};
Held holding(std::string bytes) {
    return {std::move(bytes), std::nullopt};
}
Held refusing(std::int32_t status) {
    return {std::nullopt, status};
}

std::shared_ptr<InMemoryPasswordStore> storeFor(const Held& held) {
    auto store = std::make_shared<InMemoryPasswordStore>(held.bytes);
    store->refuse(held.refusal);
    return store;
}

// The keyring, and the owner-only file behind it.
struct Stores {
    std::shared_ptr<InMemoryPasswordStore> keyring;
    std::shared_ptr<InMemoryPasswordStore> file;
    FallbackPasswordStore both;

    Stores(const Held& inKeyring, const Held& inFile)
        : keyring(storeFor(inKeyring)), file(storeFor(inFile)), both(keyring, file) {}
};

TEST(FallbackPasswordStore, ReadsThePasswordFromWhicheverStoreHoldsIt) {
    struct Case {
        std::string name;
        Held keyring;
        Held file;
        StoredPassword read;
    };
    const std::vector<Case> cases{
        {"in the keyring", holding("keyring"), nothing, StoredPassword::password("keyring")},
        {"set up for the server, in the file", nothing, holding("file"), StoredPassword::password("file")},
        {"in both: the keyring's", holding("keyring"), holding("file"), StoredPassword::password("keyring")},
        {"no keyring, in the file", refusing(Status::notAvailable), holding("file"),
         StoredPassword::password("file")},
        {"a locked keyring, in the file", refusing(Status::interactionNotAllowed), holding("file"),
         StoredPassword::password("file")},
        {"nowhere", nothing, nothing, StoredPassword::absent()},
        {"no keyring, nothing in the file", refusing(Status::notAvailable), nothing,
         StoredPassword::absent()},
        {"a locked keyring, nothing in the file", refusing(Status::interactionNotAllowed), nothing,
         StoredPassword::unreadable(StoredPassword::Unreadable::status(Status::interactionNotAllowed))},
        {"a file others may read", nothing, refusing(Status::authFailed),
         StoredPassword::unreadable(StoredPassword::Unreadable::status(Status::authFailed))},
        {"no keyring, a file others may read", refusing(Status::notAvailable), refusing(Status::authFailed),
         StoredPassword::unreadable(StoredPassword::Unreadable::status(Status::authFailed))},
    };
    for (const auto& c : cases) {
        Stores stores(c.keyring, c.file);
        EXPECT_EQ(stores.both.read(), c.read) << c.name;
    }
}

TEST(FallbackPasswordStore, KeepsThePasswordInTheFileOnlyWhereTheKeyringCannot) {
    struct Case {
        std::string name;
        Held keyring;
        Held file;
        std::string password;
        std::optional<PasswordStoreError> outcome;
        std::optional<std::string> inKeyring;
        std::optional<std::string> inFile;
    };
    const std::vector<Case> cases{
        {"the keyring keeps it", nothing, holding("old"), "new", std::nullopt, "new", "old"},
        {"no keyring", refusing(Status::notAvailable), nothing, "new", std::nullopt, std::nullopt, "new"},
        {"no collection to keep it in", refusing(Status::noSuchCollection), nothing, "new", std::nullopt,
         std::nullopt, "new"},
        {"a locked keyring", refusing(Status::interactionNotAllowed), holding("old"), "new",
         PasswordStoreError::status(Status::interactionNotAllowed), std::nullopt, "old"},
        {"a dismissed prompt", refusing(Status::userCanceled), nothing, "new",
         PasswordStoreError::status(Status::userCanceled), std::nullopt, std::nullopt},
        {"no keyring and a file that cannot be written", refusing(Status::notAvailable),
         refusing(Status::authFailed), "new", PasswordStoreError::status(Status::authFailed), std::nullopt,
         std::nullopt},
        {"a password the rule refuses", refusing(Status::notAvailable), holding("old"), "",
         PasswordStoreError::refused(ServerPasswordRule::Problem::empty), std::nullopt, "old"},
    };
    for (const auto& c : cases) {
        Stores stores(c.keyring, c.file);
        EXPECT_EQ(stores.both.write(c.password), c.outcome) << c.name;
        EXPECT_EQ(stores.keyring->heldBytes(), c.inKeyring) << c.name;
        EXPECT_EQ(stores.file->heldBytes(), c.inFile) << c.name;
    }
}

TEST(FallbackPasswordStore, RemovesThePasswordFromBothStores) {
    struct Case {
        std::string name;
        Held keyring;
        Held file;
        std::optional<PasswordStoreError> outcome;
        std::optional<std::string> leftInFile;
    };
    const std::vector<Case> cases{
        {"in both", holding("keyring"), holding("file"), std::nullopt, std::nullopt},
        {"no keyring", refusing(Status::notAvailable), holding("file"), std::nullopt, std::nullopt},
        {"a locked keyring", refusing(Status::interactionNotAllowed), holding("file"),
         PasswordStoreError::status(Status::interactionNotAllowed), std::nullopt},
        {"a file that cannot be removed", holding("keyring"), refusing(Status::notAvailable),
         PasswordStoreError::status(Status::notAvailable), std::nullopt},
    };
    for (const auto& c : cases) {
        Stores stores(c.keyring, c.file);
        EXPECT_EQ(stores.both.remove(), c.outcome) << c.name;
        EXPECT_EQ(stores.file->heldBytes(), c.leftInFile) << c.name;
        if (!c.keyring.refusal) {
            EXPECT_EQ(stores.keyring->heldBytes(), std::nullopt) << c.name;
        }
    }
}

} // namespace
