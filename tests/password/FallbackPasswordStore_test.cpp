/*
 * Runs a keyring store and a file store behind one FallbackPasswordStore through tables of
 * starting states, and checks both the answer and what each store holds afterwards. A case
 * describes each store as a Held, storeFor() turns that into an in-memory store, and Stores joins
 * the two while keeping handles on them. One test uses a real file instead, to show that the
 * server's own loader sees what the tray wrote. Throughout, a keyring that is missing lets the
 * file take over, while one that is locked or refuses does not.
 */
#include "password/FallbackPasswordStore.h"
#include "password/KeyringAnswer.h"
#include "password/PasswordFileStore.h"
#include "password/ServerPasswordFile.h"
#include "unwired/InMemoryPasswordStore.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quenmire::password;
using namespace quenmire::password::ServerPasswordRule;
using TestSupport::TemporaryFolder;

namespace {

using Status = KeyringAnswer;
using quenmire::unwired::InMemoryPasswordStore;

// One store as a case finds it: the password it holds, or the status with
// which it refuses every call.
struct Held {
    // No value means that no password is stored; an empty string is a stored password that breaks
    // the rule.
    std::optional<std::string> bytes;
    std::optional<KeyringAnswer> refusal;
};

// A store that answers but has no password, unlike one that refuses.
const Held nothing{};
Held holding(std::string bytes) {
    return {std::move(bytes), std::nullopt};
}
// Leaves the bytes unset, so heldBytes() of such a store is expected to be empty unless something
// was written to it.
Held refusing(KeyringAnswer status) {
    return {std::nullopt, status};
}

// Serves only to build and compare places; the test that touches the disk makes its own path in a
// temporary folder.
const std::string filePath = "/home/u/.config/quenmire/password";

// The refusal is handed over even when it is unset, which leaves the store answering normally.
std::shared_ptr<InMemoryPasswordStore> storeFor(const Held& held, PasswordPlace place) {
    auto store = std::make_shared<InMemoryPasswordStore>(held.bytes, std::move(place));
    store->refuse(held.refusal);
    return store;
}

// The keyring, and the owner-only file behind it.
struct Stores {
    // Kept beside `both` so that a test can look into each store directly, past the fallback
    // logic.
    std::shared_ptr<InMemoryPasswordStore> keyring;
    std::shared_ptr<InMemoryPasswordStore> file;
    // Must stay declared after the two pointers: members are initialised in declaration order, and
    // this one is built from them.
    FallbackPasswordStore both;

    Stores(const Held& inKeyring, const Held& inFile)
        : keyring(storeFor(inKeyring, PasswordPlace::inKeyring())),
          file(storeFor(inFile, PasswordPlace::inFile(filePath))), both(keyring, file) {}
};

TEST(FallbackPasswordStore, ReadsTheFileOnlyWhereTheKeyringHasNothingOrIsNotThere) {
    struct Case {
        std::string name;
        Held keyring;
        Held file;
        // The expected result includes the place, so a right password credited to the wrong store
        // fails too.
        StoredPassword read;
    };
    const PasswordPlace keyringPlace = PasswordPlace::inKeyring();
    const PasswordPlace filePlace = PasswordPlace::inFile(filePath);
    // Equal passwords are credited to both places at once. When they differ, "keyring" against
    // "file", the file's wins and only the file is named. A file that refuses makes the result
    // unreadable even if the keyring holds a password, so a problem with the file is not hidden.
    const std::vector<Case> cases{
        {"in the keyring", holding("keyring"), nothing, StoredPassword::password("keyring", keyringPlace)},
        {"set up for the server, in the file", nothing, holding("file"),
         StoredPassword::password("file", filePlace)},
        {"in both, the same", holding("same"), holding("same"),
         StoredPassword::password("same", PasswordPlace{true, filePath})},
        // Every write here keeps the two in step: where they differ, the
        // server's set-up wrote the file since, and the server reads it.
        {"in both, set up for the server since", holding("keyring"), holding("file"),
         StoredPassword::password("file", filePlace)},
        {"no keyring, in the file", refusing(Status::notAvailable), holding("file"),
         StoredPassword::password("file", filePlace)},
        {"no collection, in the file", refusing(Status::noCollection), holding("file"),
         StoredPassword::password("file", filePlace)},
        {"nowhere", nothing, nothing, StoredPassword::absent()},
        {"no keyring, nothing in the file", refusing(Status::notAvailable), nothing,
         StoredPassword::absent()},
        {"a file others may read", nothing, refusing(Status::refused),
         StoredPassword::unreadable(StoredPassword::Unreadable::status(Status::refused))},
        {"in the keyring, a file others may read", holding("keyring"), refusing(Status::refused),
         StoredPassword::unreadable(StoredPassword::Unreadable::status(Status::refused))},
        {"no keyring, a file others may read", refusing(Status::notAvailable), refusing(Status::refused),
         StoredPassword::unreadable(StoredPassword::Unreadable::status(Status::refused))},
    };
    for (const auto& c : cases) {
        Stores stores(c.keyring, c.file);
        EXPECT_EQ(stores.both.read(), c.read) << c.name;
    }
}

// These four answers mean that a keyring exists but did not give its password. Falling back here
// could bring up a password the user has since replaced.
TEST(FallbackPasswordStore, AKeyringThatIsLockedAsksOrRefusesIsReportedAndTheFileNotRead) {
    const std::vector<KeyringAnswer> statuses{Status::locked, Status::declined, Status::refused,
                                              Status::failed};
    for (KeyringAnswer status : statuses) {
        // The same result is expected with and without a password in the file, which shows that
        // its content has no influence.
        for (const Held& file : {holding("file"), nothing}) {
            Stores stores(refusing(status), file);
            EXPECT_EQ(stores.both.read(),
                      StoredPassword::unreadable(StoredPassword::Unreadable::status(status)))
                << name(status);
        }
    }
    // A keyring entry of zero bytes counts as corrupt, not as absent, so the valid password in the
    // file does not stand in for it.
    Stores corrupt(holding(""), holding("file"));
    EXPECT_EQ(corrupt.both.read(), StoredPassword::unreadable(StoredPassword::Unreadable::corrupt(
                                       ServerPasswordRule::Problem::empty)));
}

// Tells three outcomes apart: written to the keyring alone, to the file alone, or to both. An
// existing file is rewritten along with the keyring, but none is created while the keyring works.
TEST(FallbackPasswordStore, KeepsThePasswordInTheFileOnlyWhereTheKeyringCannotAndInStepWhereItHoldsOne) {
    struct Case {
        std::string name;
        Held keyring;
        Held file;
        std::string password;
        PasswordWrite outcome;
        // What each store must hold after the write, whatever the write returned.
        std::optional<std::string> inKeyring;
        std::optional<std::string> inFile;
    };
    // PasswordWrite holds either a place or an error, so the table can use both kinds in one
    // column.
    const PasswordWrite keyring = PasswordPlace::inKeyring();
    const PasswordWrite file = PasswordPlace::inFile(filePath);
    const PasswordWrite both = PasswordPlace{true, filePath};
    // A failure does not always mean that nothing changed: when the file refuses, the keyring
    // already holds "new" and the file's error is returned. With a locked keyring the file keeps
    // "old", since writing there would leave a password that the keyring does not know. With both
    // stores refusing, the file's answer is reported, not the keyring's notAvailable.
    const std::vector<Case> cases{
        {"the keyring keeps it", nothing, nothing, "new", keyring, "new", std::nullopt},
        {"the keyring keeps it, and the file with it", holding("old"), holding("old"), "new", both, "new",
         "new"},
        {"the keyring keeps it, and the file it replaces a broken password in", nothing, holding("\t"), "new",
         both, "new", "new"},
        {"the keyring keeps it, but a file that can be neither written nor removed keeps its own", nothing,
         refusing(Status::refused), "new", PasswordStoreError::status(Status::refused), "new", std::nullopt},
        {"no keyring", refusing(Status::notAvailable), nothing, "new", file, std::nullopt, "new"},
        {"no collection to keep it in", refusing(Status::noCollection), holding("old"), "new", file,
         std::nullopt, "new"},
        {"a locked keyring", refusing(Status::locked), holding("old"), "new",
         PasswordStoreError::status(Status::locked), std::nullopt, "old"},
        {"a dismissed prompt", refusing(Status::declined), nothing, "new",
         PasswordStoreError::status(Status::declined), std::nullopt, std::nullopt},
        {"no keyring and a file that cannot be written", refusing(Status::notAvailable),
         refusing(Status::refused), "new", PasswordStoreError::status(Status::refused), std::nullopt,
         std::nullopt},
        {"a password the rule refuses", refusing(Status::notAvailable), holding("old"), "",
         PasswordStoreError::refused(ServerPasswordRule::Problem::empty), std::nullopt, "old"},
    };
    for (const auto& c : cases) {
        Stores stores(c.keyring, c.file);
        EXPECT_EQ(stores.both.write(c.password), c.outcome) << c.name;
        // Looks at the stores themselves, because the returned outcome alone would not show a
        // stale or half-finished write.
        EXPECT_EQ(stores.keyring->heldBytes(), c.inKeyring) << c.name;
        EXPECT_EQ(stores.file->heldBytes(), c.inFile) << c.name;
    }
}

// The password set up for the server, then replaced through the tray, then
// a keyring that is locked or whose unlock prompt is dismissed at the next
// login: no password, and never the replaced one.
TEST(FallbackPasswordStore, AReplacedPasswordNeverComesBackFromTheFile) {
    for (KeyringAnswer status : {Status::locked, Status::declined}) {
        TemporaryFolder home;
        const std::string path = home.path() + "/.config/quenmire/password";
        // Puts the old password in place through the server's own file code, before the tray's
        // stores exist.
        ServerPasswordFile::store("old-one", path);
        // Starts empty, so the write below finds a password only in the file and has to update
        // both.
        auto keyring = std::make_shared<InMemoryPasswordStore>();
        FallbackPasswordStore tray(keyring, std::make_shared<PasswordFileStore>(path));

        EXPECT_EQ(tray.write("new-one"), PasswordWrite(PasswordPlace{true, path}));
        EXPECT_EQ(keyring->heldBytes(), "new-one");
        // Loaded without the fallback, so this proves that the old password is gone from the disk.
        EXPECT_EQ(ServerPasswordFile::load(path), "new-one") << "what quenmire-server reads";
        EXPECT_EQ(tray.read(), StoredPassword::password("new-one", PasswordPlace{true, path}));

        // Refuses only now, after the write went through; from here on the keyring no longer gives
        // out "new-one".
        keyring->refuse(status);
        // The file holds "new-one" as well, yet the keyring's status is reported and the file is
        // not used.
        EXPECT_EQ(tray.read(), StoredPassword::unreadable(StoredPassword::Unreadable::status(status)));
    }
}

// A failure in one store must not stop the removal from the other. The locked keyring returns its
// error, and the file is emptied all the same.
TEST(FallbackPasswordStore, RemovesThePasswordFromBothStores) {
    struct Case {
        std::string name;
        Held keyring;
        Held file;
        std::optional<PasswordStoreError> outcome;
        std::optional<std::string> leftInFile;
    };
    // The same status weighs differently by store: notAvailable from the keyring means there is
    // nothing to remove, while from the file it is an error.
    const std::vector<Case> cases{
        {"in both", holding("keyring"), holding("file"), std::nullopt, std::nullopt},
        {"no keyring", refusing(Status::notAvailable), holding("file"), std::nullopt, std::nullopt},
        {"a locked keyring", refusing(Status::locked), holding("file"),
         PasswordStoreError::status(Status::locked), std::nullopt},
        {"a file that cannot be removed", holding("keyring"), refusing(Status::notAvailable),
         PasswordStoreError::status(Status::notAvailable), std::nullopt},
    };
    for (const auto& c : cases) {
        Stores stores(c.keyring, c.file);
        EXPECT_EQ(stores.both.remove(), c.outcome) << c.name;
        EXPECT_EQ(stores.file->heldBytes(), c.leftInFile) << c.name;
        // A refusing keyring was built without bytes, so finding it empty would prove nothing.
        if (!c.keyring.refusal) {
            EXPECT_EQ(stores.keyring->heldBytes(), std::nullopt) << c.name;
        }
    }
}

} // namespace
