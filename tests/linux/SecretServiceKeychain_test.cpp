/*
 * Saves, reads and removes one password through MacPasswordKeychain over SecretServiceCalls, and
 * checks the result from outside with the secret-tool program. The steps share one keyring item,
 * so their order matters: the first read expects no item there, and the last removal leaves none
 * behind.
 */
#include "lifecycle/MacPasswordKeychain.h"
#include "linux/SecretServiceCalls.h"

#include <gtest/gtest.h>

#include "OutsideProgram.h"

#include <cstdlib>
#include <string>

using namespace RemoteFramebufferServer;

namespace {

// What a fixed command prints (its own redirections say which streams).
std::string outputOf(const char* command) {
    return TestSupport::runShell(command).output;
}

// The attributes pick out the item under test; with stderr dropped, a lookup that finds nothing
// gives an empty string.
const char* const lookup =
    "secret-tool lookup service com.quenmirelabs.viewer.server account screen-sharing 2>/dev/null";

// Runs under tests/tools/with-unlocked-keyring: a session bus and a keyring
// daemon of the test's own, in a temporary home.
TEST(SecretServiceKeychain, StoresReadsAndRemovesTheItem) {
    const char* ready = std::getenv("QUENMIRE_KEYRING_READY");
    // This comes before the first keyring call, so a run outside the wrapper skips without
    // touching the user's own keyring.
    if (!ready || std::string(ready) != "1") {
        const char* why = std::getenv("QUENMIRE_KEYRING_SKIP");
        GTEST_SKIP() << (why ? why : "not run under tests/tools/with-unlocked-keyring");
    }
    ASSERT_TRUE(SecretServiceCalls::available());
    auto chosen = linuxPasswordStore({{"HOME", "/nonexistent"}});
    ASSERT_NE(dynamic_cast<MacPasswordKeychain*>(chosen.get()), nullptr) << "the keychain is chosen over the file";

    MacPasswordKeychain store(MacSharingAtLogin::Keychain::fileBased(), MacPasswordKeychain::service,
                              MacPasswordKeychain::account, MacPasswordKeychain::label, SecretServiceCalls::make());
    EXPECT_EQ(store.read(), StoredPassword::absent());
    EXPECT_EQ(store.remove(), std::nullopt) << "nothing saved is no failure";

    EXPECT_EQ(store.write("first"), std::nullopt);
    // The two escaped bytes are ä in UTF-8; the second escape ends at the s, which is no hex
    // digit.
    EXPECT_EQ(store.write("p\xc3\xa4ss word"), std::nullopt) << "a second write replaces the item";
    EXPECT_EQ(store.read(), StoredPassword::password("p\xc3\xa4ss word"));
    EXPECT_EQ(outputOf(lookup), "p\xc3\xa4ss word");
    EXPECT_NE(outputOf("secret-tool search --all service com.quenmirelabs.viewer.server 2>&1")
                  .find("label = Quenmire Server screen-sharing password"),
              std::string::npos);

    EXPECT_EQ(store.remove(), std::nullopt);
    EXPECT_EQ(store.read(), StoredPassword::absent());
    EXPECT_EQ(outputOf(lookup), "");
}

} // namespace
