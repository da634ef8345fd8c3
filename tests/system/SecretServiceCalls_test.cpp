#include "password/KeyringAnswer.h"
#include "password/SecretServicePasswordStore.h"
#include "password/ServerPasswordFile.h"
#include "system/SecretServiceCalls.h"

#include "PrivateBus.h"
#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include "OutsideProgram.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace quenmire::password;
using namespace quenmire::system;
using namespace quenmire::support;
using TestSupport::ScopedEnvironment;
using TestSupport::TemporaryFolder;

namespace {

// What a fixed command prints (its own redirections say which streams).
std::string outputOf(const char* command) {
    return TestSupport::runShell(command).output;
}

const char* const lookup =
    "secret-tool lookup service com.quenmirelabs.viewer.server account screen-sharing 2>/dev/null";

// Runs under tests/tools/with-unlocked-keyring: a session bus and a keyring
// daemon of the test's own, in a temporary home.
TEST(SecretServiceStore, StoresReadsAndRemovesTheItem) {
    const char* ready = std::getenv("QUENMIRE_KEYRING_READY");
    if (!ready || std::string(ready) != "1") {
        const char* why = std::getenv("QUENMIRE_KEYRING_SKIP");
        GTEST_SKIP() << (why ? why : "not run under tests/tools/with-unlocked-keyring");
    }
    SecretServicePasswordStore store(SecretStoreChoice::fileBased(), SecretServicePasswordStore::service,
                                     SecretServicePasswordStore::account, SecretServicePasswordStore::label,
                                     SecretServiceCalls::make());
    EXPECT_EQ(store.read(), StoredPassword::absent());
    EXPECT_EQ(store.remove(), std::nullopt) << "nothing saved is no failure";

    const PasswordWrite kept = PasswordPlace::inKeyring();
    EXPECT_EQ(store.write("first"), kept);
    EXPECT_EQ(store.write("p\xc3\xa4ss word"), kept) << "a second write replaces the item";
    EXPECT_EQ(store.read(), StoredPassword::password("p\xc3\xa4ss word", PasswordPlace::inKeyring()));
    EXPECT_EQ(outputOf(lookup), "p\xc3\xa4ss word");
    EXPECT_NE(outputOf("secret-tool search --all service com.quenmirelabs.viewer.server 2>&1")
                  .find("label = Quenmire Server screen-sharing password"),
              std::string::npos);

    EXPECT_EQ(store.remove(), std::nullopt);
    EXPECT_EQ(store.read(), StoredPassword::absent());
    EXPECT_EQ(outputOf(lookup), "");

    // Where the keyring keeps it, the program's store never writes the file.
    TemporaryFolder home;
    auto chosen = linuxPasswordStore({{"HOME", home.path()}});
    EXPECT_EQ(chosen->write("chosen"), kept);
    EXPECT_EQ(outputOf(lookup), "chosen");
    EXPECT_FALSE(ServerPasswordFile::somethingAt(*ServerPasswordFile::path({{"HOME", home.path()}})));
    EXPECT_EQ(chosen->remove(), std::nullopt);
}

// A session whose bus starts a keyring daemon that has no keyring and can
// make none: the Secret Service answers, yet cannot keep the item.
TEST(SecretServiceFallback, KeepsThePasswordInTheFileWhereTheKeyringKeepsNothing) {
    TemporaryFolder home;
    std::filesystem::create_directory(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    LinuxTests::PrivateBus bus({LinuxTests::PrivateBus::emptyKeyring(home.path())});
    // Before the first Secret Service call, which connects for the process.
    ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    const Environment environment{{"HOME", home.path()}};
    const std::string file = *ServerPasswordFile::path(environment);

    SecretServicePasswordStore keyring(SecretStoreChoice::fileBased(), SecretServicePasswordStore::service,
                                       SecretServicePasswordStore::account, SecretServicePasswordStore::label,
                                       SecretServiceCalls::make(20));
    ASSERT_EQ(keyring.write("kept?"), PasswordWrite(PasswordStoreError::status(KeyringAnswer::noCollection)))
        << "the keyring daemon should answer and have nowhere to keep it";
    EXPECT_TRUE(std::filesystem::exists(home / "run/keyring")) << "the bus started the keyring daemon";

    // As `quenmire-server --setup` leaves it.
    ServerPasswordFile::store("set up", file);
    auto chosen = linuxPasswordStore(environment);
    EXPECT_EQ(chosen->read(), StoredPassword::password("set up", PasswordPlace::inFile(file)));

    EXPECT_EQ(chosen->write("changed"), PasswordWrite(PasswordPlace::inFile(file)));
    EXPECT_EQ(ServerPasswordFile::load(file), "changed");
    EXPECT_EQ(chosen->read(), StoredPassword::password("changed", PasswordPlace::inFile(file)));

    EXPECT_EQ(chosen->remove(), std::nullopt);
    EXPECT_FALSE(ServerPasswordFile::somethingAt(file));
    EXPECT_EQ(chosen->read(), StoredPassword::absent());
}

// With no session bus to reach, or nobody on it to serve the Secret Service,
// no keyring can keep the password: the file does.
TEST(SecretServiceFallback, NoSecretServiceToAskIsNoKeyring) {
    LinuxTests::PrivateBus bus;
    ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    SecretServicePasswordStore keyring(SecretStoreChoice::fileBased(), SecretServicePasswordStore::service,
                                       SecretServicePasswordStore::account, SecretServicePasswordStore::label,
                                       SecretServiceCalls::make(20));
    const auto none = StoredPassword::Unreadable::status(KeyringAnswer::notAvailable);
    EXPECT_EQ(keyring.read(), StoredPassword::unreadable(none));
    EXPECT_EQ(keyring.write("kept?"), PasswordWrite(PasswordStoreError::status(KeyringAnswer::notAvailable)));
}

// The password set up for the server, then replaced through the tray; at the
// next login the keyring is locked, and its unlock prompt cannot be answered
// (no prompter on the bus, which the library tells as finding nothing).
TEST(SecretServiceFallback, AReplacedPasswordDoesNotComeBackWhileTheKeyringIsLocked) {
    TemporaryFolder home;
    std::filesystem::create_directory(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    LinuxTests::PrivateBus bus({LinuxTests::PrivateBus::unlockedKeyring(home.path(), "throwaway")});
    ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    const Environment environment{{"HOME", home.path()}};
    const std::string file = *ServerPasswordFile::path(environment);
    ServerPasswordFile::store("old-one", file);

    auto tray = linuxPasswordStore(environment);
    ASSERT_EQ(tray->write("new-one"), PasswordWrite(PasswordPlace{true, file}));
    EXPECT_EQ(ServerPasswordFile::load(file), "new-one") << "what quenmire-server reads";
    // Read back as kept in both, as the save said.
    EXPECT_EQ(tray->read(), StoredPassword::password("new-one", PasswordPlace{true, file}));

    const auto locked = TestSupport::runShell(
        "dbus-send --session --print-reply --reply-timeout=20000 --dest=org.freedesktop.secrets "
        "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
        "array:objpath:/org/freedesktop/secrets/collection/login 2>&1");
    ASSERT_NE(locked.output.find("collection/login"), std::string::npos) << locked.output;

    const auto lockedStatus = StoredPassword::Unreadable::status(KeyringAnswer::locked);
    EXPECT_EQ(tray->read(), StoredPassword::unreadable(lockedStatus));
    EXPECT_EQ(tray->remove(), PasswordStoreError::status(KeyringAnswer::locked))
        << "a locked item left in place is no removal";
}

} // namespace
