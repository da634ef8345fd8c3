/*
 * Runs the password store against scripted keychain answers, so no real keychain is touched. A
 * test loads a ScriptedKeychain with statuses, builds a MacPasswordKeychain over its call table,
 * and then compares both the result and the recorded sequence of calls. That sequence matters most
 * for writing, which tries an update, then an addition, then one more update. The in-memory store
 * is held to the same password rule and the same error values at the end.
 */
#include "lifecycle/InMemoryPasswordStore.h"
#include "lifecycle/KeychainStatus.h"
#include "lifecycle/MacPasswordKeychain.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace RemoteFramebufferServer;

namespace {

// Item calls that answer from scripted statuses and record what was asked.
struct ScriptedKeychain {
    // Given unchanged to each search; unlike the two queues below, it is not used up.
    KeychainCalls::Found found;
    // Statuses for successive updates, front first. Once the queue is empty, further updates
    // succeed.
    std::deque<std::int32_t> updates;
    std::deque<std::int32_t> adds;
    std::int32_t removal = 0;
    std::vector<std::string> calls;
    // Parallel to calls: entry i is the query of call i. Attributes are recorded just for
    // additions and updates, so their indexes drift from these as soon as a read or removal is
    // made.
    std::vector<KeychainQuery> queries;
    std::vector<KeychainAttributes> attributes;

    // The functions hold a pointer to this object, so it has to outlive the keychain built from
    // them and stay at the same address.
    KeychainCalls table() {
        return KeychainCalls{
            [this](const KeychainQuery& q) {
                note("copyMatching", q);
                return found;
            },
            [this](const KeychainQuery& q, const KeychainAttributes& a) {
                note("add", q);
                attributes.push_back(a);
                return next(adds);
            },
            [this](const KeychainQuery& q, const KeychainAttributes& a) {
                note("update", q);
                attributes.push_back(a);
                return next(updates);
            },
            [this](const KeychainQuery& q) {
                note("remove", q);
                return removal;
            },
        };
    }

    void note(const std::string& call, const KeychainQuery& query) {
        calls.push_back(call);
        queries.push_back(query);
    }
    // Takes the status off the queue, which lets one write see two different answers: with updates
    // {itemNotFound, 0}, the first update finds nothing and the second succeeds.
    static std::int32_t next(std::deque<std::int32_t>& statuses) {
        if (statuses.empty()) return KeychainStatus::success;
        std::int32_t status = statuses.front();
        statuses.pop_front();
        return status;
    }
};

// The result calls back into scripted, so keep scripted alive for as long as the keychain is used.
MacPasswordKeychain keychainOver(ScriptedKeychain& scripted,
                                 MacSharingAtLogin::Keychain variant = MacSharingAtLogin::Keychain::fileBased()) {
    return MacPasswordKeychain(variant, MacPasswordKeychain::service, MacPasswordKeychain::account,
                               MacPasswordKeychain::label, scripted.table());
}

using Unreadable = StoredPassword::Unreadable;
using Problem = ServerPasswordRule::Problem;

TEST(MacPasswordKeychain, ReadTurnsEveryAnswerIntoAStoredPassword) {
    struct Case {
        KeychainCalls::Found found;
        StoredPassword expected;
    };
    // A saved trailing newline is dropped on reading, though writing one is refused. Success
    // without data differs from success with empty data: the first is noData, the second corrupt.
    // A failing status wins over data that came along with it, as the "ignored" case shows.
    const std::vector<Case> cases = {
        {{KeychainStatus::success, "hunter2"}, StoredPassword::password("hunter2")},
        {{KeychainStatus::success, "hunter2\n"}, StoredPassword::password("hunter2")},
        {{KeychainStatus::success, ""}, StoredPassword::unreadable(Unreadable::corrupt(Problem::empty))},
        {{KeychainStatus::success, "\xff\xfe"}, StoredPassword::unreadable(Unreadable::corrupt(Problem::notUTF8))},
        {{KeychainStatus::success, std::nullopt}, StoredPassword::unreadable(Unreadable::noData())},
        {{KeychainStatus::itemNotFound, std::nullopt}, StoredPassword::absent()},
        {{KeychainStatus::interactionNotAllowed, std::nullopt},
         StoredPassword::unreadable(Unreadable::status(KeychainStatus::interactionNotAllowed))},
        {{KeychainStatus::userCanceled, std::nullopt},
         StoredPassword::unreadable(Unreadable::status(KeychainStatus::userCanceled))},
        {{KeychainStatus::notAvailable, "ignored"},
         StoredPassword::unreadable(Unreadable::status(KeychainStatus::notAvailable))},
    };
    for (const Case& c : cases) {
        ScriptedKeychain scripted;
        scripted.found = c.found;
        EXPECT_EQ(keychainOver(scripted).read(), c.expected) << c.expected.description();
        // A failed read is not tried again; one search is made whatever the answer.
        EXPECT_EQ(scripted.calls, std::vector<std::string>{"copyMatching"});
    }
}

TEST(MacPasswordKeychain, WriteUpdatesThenAddsThenUpdatesOnceAfterARace) {
    using Calls = std::vector<std::string>;
    struct Case {
        std::deque<std::int32_t> updates;
        std::deque<std::int32_t> adds;
        Calls calls;
        std::optional<PasswordStoreError> expected;
    };
    // The third case is the race: the update finds no item, another writer adds one, so the
    // addition reports a duplicate and a second update must overwrite it. If that update fails as
    // well, its own status is the result and nothing more is tried. Statuses other than
    // itemNotFound from the first update end the write before any addition.
    const std::vector<Case> cases = {
        {{0}, {}, {"update"}, std::nullopt},
        {{KeychainStatus::itemNotFound}, {0}, {"update", "add"}, std::nullopt},
        {{KeychainStatus::itemNotFound, 0}, {KeychainStatus::duplicateItem}, {"update", "add", "update"}, std::nullopt},
        {{KeychainStatus::itemNotFound, KeychainStatus::authFailed},
         {KeychainStatus::duplicateItem},
         {"update", "add", "update"},
         PasswordStoreError::status(KeychainStatus::authFailed)},
        {{KeychainStatus::itemNotFound}, {KeychainStatus::authFailed}, {"update", "add"},
         PasswordStoreError::status(KeychainStatus::authFailed)},
        {{KeychainStatus::interactionNotAllowed}, {}, {"update"},
         PasswordStoreError::status(KeychainStatus::interactionNotAllowed)},
    };
    for (const Case& c : cases) {
        ScriptedKeychain scripted;
        scripted.updates = c.updates;
        scripted.adds = c.adds;
        EXPECT_EQ(keychainOver(scripted).write("s3cret"), c.expected);
        EXPECT_EQ(scripted.calls, c.calls);
        // Checks the retry too: the addition and both updates must carry the full label and
        // password. The last value is false because these cases use the file-based variant.
        for (const KeychainAttributes& a : scripted.attributes) {
            EXPECT_EQ(a, (KeychainAttributes{MacPasswordKeychain::label, "s3cret", false}));
        }
    }
}

TEST(MacPasswordKeychain, WriteRefusesWhatTheRuleRefusesWithoutCallingTheKeychain) {
    // The password of 1025 bytes is over the length limit, and the lone 0xFF byte cannot occur in
    // UTF-8.
    const std::vector<std::pair<std::string, Problem>> cases = {
        {"trailing\n", Problem::controlCharacter},
        {"", Problem::empty},
        {std::string(1025, 'a'), Problem::tooLong},
        {"bad\xff", Problem::notUTF8},
    };
    for (const auto& [password, problem] : cases) {
        ScriptedKeychain scripted;
        EXPECT_EQ(keychainOver(scripted).write(password), PasswordStoreError::refused(problem));
        // The rule must be applied before the first call, so a refused password leaves the saved
        // one untouched.
        EXPECT_TRUE(scripted.calls.empty());
    }
}

// Removing is repeatable: a missing item already is the wanted state. Other failures are passed on
// with their status.
TEST(MacPasswordKeychain, RemoveCountsNothingSavedAsSuccess) {
    const std::vector<std::pair<std::int32_t, std::optional<PasswordStoreError>>> cases = {
        {KeychainStatus::success, std::nullopt},
        {KeychainStatus::itemNotFound, std::nullopt},
        {KeychainStatus::authFailed, PasswordStoreError::status(KeychainStatus::authFailed)},
    };
    for (const auto& [status, expected] : cases) {
        ScriptedKeychain scripted;
        scripted.removal = status;
        EXPECT_EQ(keychainOver(scripted).remove(), expected);
        EXPECT_EQ(scripted.calls, std::vector<std::string>{"remove"});
    }
}

TEST(MacPasswordKeychain, OnlyTheDataProtectionVariantCarriesItsFields) {
    ScriptedKeychain fileBased;
    // One itemNotFound sends the write through both update and addition, so the loops below see
    // the queries of all four kinds of call.
    fileBased.updates = {KeychainStatus::itemNotFound};
    auto store = keychainOver(fileBased);
    store.read();
    EXPECT_EQ(store.write("pw"), std::nullopt);
    store.remove();
    // In the file-based variant the addition's query is no different from the searches: no access
    // group, and interaction allowed.
    for (const KeychainQuery& q : fileBased.queries)
        EXPECT_EQ(q, (KeychainQuery{"com.quenmirelabs.viewer.server", "screen-sharing", std::nullopt, true}));
    for (const KeychainAttributes& a : fileBased.attributes) EXPECT_FALSE(a.accessibleAfterFirstUnlockThisDeviceOnly);

    ScriptedKeychain protectedData;
    protectedData.updates = {KeychainStatus::itemNotFound};
    auto other = keychainOver(protectedData, MacSharingAtLogin::Keychain::dataProtection("TEAM.group"));
    EXPECT_EQ(other.write("pw"), std::nullopt);
    // Stops the test on a mismatch, because the indexes below rely on entry 0 being the update and
    // entry 1 the addition.
    ASSERT_EQ(protectedData.calls, (std::vector<std::string>{"update", "add"}));
    // Searches never prompt; the addition is the item's identity.
    EXPECT_FALSE(protectedData.queries[0].interactionAllowed);
    EXPECT_EQ(protectedData.queries[0].accessGroup, "TEAM.group");
    EXPECT_TRUE(protectedData.queries[1].interactionAllowed);
    EXPECT_TRUE(protectedData.attributes[1].accessibleAfterFirstUnlockThisDeviceOnly);
}

TEST(InMemoryPasswordStore, FollowsTheRuleAndARefusal) {
    // The starting value skips the rule that write applies, so a password with a newline can be
    // held here and is trimmed when read.
    InMemoryPasswordStore store("old\n");
    EXPECT_EQ(store.read(), StoredPassword::password("old"));
    EXPECT_EQ(store.write("new\n"), PasswordStoreError::refused(Problem::controlCharacter));
    EXPECT_EQ(store.write("new"), std::nullopt);
    EXPECT_EQ(store.heldBytes(), "new");
    EXPECT_EQ(store.remove(), std::nullopt);
    EXPECT_EQ(store.read(), StoredPassword::absent());

    // The refusal stays in force for all the calls after it. Reading reports the status even
    // though the store was just emptied, so a refusal is not mistaken for an absent password.
    store.refuse(KeychainStatus::authFailed);
    EXPECT_EQ(store.read(), StoredPassword::unreadable(Unreadable::status(KeychainStatus::authFailed)));
    EXPECT_EQ(store.write("x"), PasswordStoreError::status(KeychainStatus::authFailed));
    EXPECT_EQ(store.remove(), PasswordStoreError::status(KeychainStatus::authFailed));
    // The rule still refuses first.
    EXPECT_EQ(store.write(""), PasswordStoreError::refused(Problem::empty));

    // An empty string that is held is corrupt, not absent; absent means that nothing is held.
    EXPECT_EQ(InMemoryPasswordStore(std::string()).read(), StoredPassword::unreadable(Unreadable::corrupt(Problem::empty)));
}

} // namespace
