/*
 * Checks how SecretServicePasswordStore turns item-call statuses into passwords, write results and
 * errors, with no real keyring behind it. ScriptedSecretStore supplies the four calls as lambdas,
 * which answer from prepared statuses and log what they were asked. A test sets the script, runs a
 * read, write or remove through storeOver(), then compares the result and, in most cases, the
 * calls made. The last test holds InMemoryPasswordStore to the same password rule and error
 * values.
 */
#include "password/KeyringAnswer.h"
#include "password/SecretServicePasswordStore.h"
#include "unwired/InMemoryPasswordStore.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace quenmire::password;

namespace {

// Item calls that answer from scripted statuses and record what was asked.
struct ScriptedSecretStore {
    SecretItemCalls::Found found;
    std::deque<KeyringAnswer> updates;
    std::deque<KeyringAnswer> adds;
    KeyringAnswer removal = KeyringAnswer::ok;
    std::vector<std::string> calls;
    std::vector<SecretItemQuery> queries;
    std::vector<SecretItemAttributes> attributes;

    SecretItemCalls table() {
        // The lambdas capture this, so the scripted object must outlive the store built on it and
        // must not be moved; the tests keep it in a local variable.
        return SecretItemCalls{
            [this](const SecretItemQuery& q) {
                note("copyMatching", q);
                return found;
            },
            [this](const SecretItemQuery& q, const SecretItemAttributes& a) {
                note("add", q);
                attributes.push_back(a);
                return next(adds);
            },
            [this](const SecretItemQuery& q, const SecretItemAttributes& a) {
                note("update", q);
                attributes.push_back(a);
                return next(updates);
            },
            [this](const SecretItemQuery& q) {
                note("remove", q);
                return removal;
            },
        };
    }

    void note(const std::string& call, const SecretItemQuery& query) {
        calls.push_back(call);
        queries.push_back(query);
    }
    // Statuses are used up from the front, and an exhausted script answers ok. A case can
    // therefore list just the answers that matter, and a call beyond the script still shows up in
    // calls.
    static KeyringAnswer next(std::deque<KeyringAnswer>& statuses) {
        if (statuses.empty()) return KeyringAnswer::ok;
        KeyringAnswer status = statuses.front();
        statuses.pop_front();
        return status;
    }
};

SecretServicePasswordStore storeOver(ScriptedSecretStore& scripted,
                                     SecretStoreChoice variant = SecretStoreChoice::fileBased()) {
    // Service, account and label are the class's own constants. The variant test below spells
    // service and account out as literals, so changing either constant fails there.
    return SecretServicePasswordStore(variant, SecretServicePasswordStore::service,
                                      SecretServicePasswordStore::account, SecretServicePasswordStore::label,
                                      scripted.table());
}

using Unreadable = StoredPassword::Unreadable;
using Problem = ServerPasswordRule::Problem;
using quenmire::unwired::InMemoryPasswordStore;

TEST(SecretServicePasswordStore, ReadTurnsEveryAnswerIntoAStoredPassword) {
    struct Case {
        SecretItemCalls::Found found;
        StoredPassword expected;
    };
    // One trailing line feed is taken off on reading, so "hunter2\n" gives "hunter2". The status
    // is looked at before the bytes: in the notAvailable case the bytes "ignored" are not used. An
    // ok without bytes is noData, which differs from itemNotFound, where nothing is saved at all.
    const std::vector<Case> cases = {
        {{KeyringAnswer::ok, "hunter2"}, StoredPassword::password("hunter2", PasswordPlace::inKeyring())},
        {{KeyringAnswer::ok, "hunter2\n"}, StoredPassword::password("hunter2", PasswordPlace::inKeyring())},
        {{KeyringAnswer::ok, ""}, StoredPassword::unreadable(Unreadable::corrupt(Problem::empty))},
        {{KeyringAnswer::ok, "\xff\xfe"}, StoredPassword::unreadable(Unreadable::corrupt(Problem::notUTF8))},
        {{KeyringAnswer::ok, std::nullopt}, StoredPassword::unreadable(Unreadable::noData())},
        {{KeyringAnswer::itemNotFound, std::nullopt}, StoredPassword::absent()},
        {{KeyringAnswer::locked, std::nullopt},
         StoredPassword::unreadable(Unreadable::status(KeyringAnswer::locked))},
        {{KeyringAnswer::declined, std::nullopt},
         StoredPassword::unreadable(Unreadable::status(KeyringAnswer::declined))},
        {{KeyringAnswer::notAvailable, "ignored"},
         StoredPassword::unreadable(Unreadable::status(KeyringAnswer::notAvailable))},
    };
    for (const Case& c : cases) {
        ScriptedSecretStore scripted;
        scripted.found = c.found;
        EXPECT_EQ(storeOver(scripted).read(), c.expected) << c.expected.description();
        // One read makes one call, so a failed lookup is not retried.
        EXPECT_EQ(scripted.calls, std::vector<std::string>{"copyMatching"});
    }
}

TEST(SecretServicePasswordStore, WriteUpdatesThenAddsThenUpdatesOnceAfterARace) {
    using Calls = std::vector<std::string>;
    struct Case {
        std::deque<KeyringAnswer> updates;
        std::deque<KeyringAnswer> adds;
        Calls calls;
        PasswordWrite expected;
    };
    const PasswordWrite kept = PasswordPlace::inKeyring();
    // An update that finds no item leads to an add. If the add answers duplicateItem, the item has
    // appeared in between, and a second update follows whose answer is final: ok gives kept,
    // refused gives an error. The other failures here end the write at once, as locked does after
    // the first update.
    const std::vector<Case> cases = {
        {{KeyringAnswer::ok}, {}, {"update"}, kept},
        {{KeyringAnswer::itemNotFound}, {KeyringAnswer::ok}, {"update", "add"}, kept},
        {{KeyringAnswer::itemNotFound, KeyringAnswer::ok},
         {KeyringAnswer::duplicateItem},
         {"update", "add", "update"},
         kept},
        {{KeyringAnswer::itemNotFound, KeyringAnswer::refused},
         {KeyringAnswer::duplicateItem},
         {"update", "add", "update"},
         PasswordStoreError::status(KeyringAnswer::refused)},
        {{KeyringAnswer::itemNotFound},
         {KeyringAnswer::refused},
         {"update", "add"},
         PasswordStoreError::status(KeyringAnswer::refused)},
        {{KeyringAnswer::locked}, {}, {"update"}, PasswordStoreError::status(KeyringAnswer::locked)},
    };
    for (const Case& c : cases) {
        ScriptedSecretStore scripted;
        scripted.updates = c.updates;
        scripted.adds = c.adds;
        EXPECT_EQ(storeOver(scripted).write("s3cret"), c.expected);
        EXPECT_EQ(scripted.calls, c.calls);
        // Update and add must carry the same label and password, since either one may be the call
        // that stores the item. A case with three calls checks three sets.
        for (const SecretItemAttributes& a : scripted.attributes) {
            EXPECT_EQ(a, (SecretItemAttributes{SecretServicePasswordStore::label, "s3cret", false}));
        }
    }
}

TEST(SecretServicePasswordStore, WriteRefusesWhatTheRuleRefusesWithoutCallingTheStore) {
    // write() is stricter than read(): a trailing line feed is refused here, not stripped. The
    // 1025 bytes are one more than the rule allows.
    const std::vector<std::pair<std::string, Problem>> cases = {
        {"trailing\n", Problem::controlCharacter},
        {"", Problem::empty},
        {std::string(1025, 'a'), Problem::tooLong},
        {"bad\xff", Problem::notUTF8},
    };
    for (const auto& [password, problem] : cases) {
        ScriptedSecretStore scripted;
        EXPECT_EQ(storeOver(scripted).write(password), PasswordWrite(PasswordStoreError::refused(problem)));
        EXPECT_TRUE(scripted.calls.empty());
    }
}

TEST(SecretServicePasswordStore, RemoveCountsNothingSavedAsSuccess) {
    // Removing what is not there already leaves the wanted end state, so itemNotFound gives no
    // error; refused does, because the item may still exist.
    const std::vector<std::pair<KeyringAnswer, std::optional<PasswordStoreError>>> cases = {
        {KeyringAnswer::ok, std::nullopt},
        {KeyringAnswer::itemNotFound, std::nullopt},
        {KeyringAnswer::refused, PasswordStoreError::status(KeyringAnswer::refused)},
    };
    for (const auto& [status, expected] : cases) {
        ScriptedSecretStore scripted;
        scripted.removal = status;
        EXPECT_EQ(storeOver(scripted).remove(), expected);
        EXPECT_EQ(scripted.calls, std::vector<std::string>{"remove"});
    }
}

TEST(SecretServicePasswordStore, OnlyTheDataProtectionVariantCarriesItsFields) {
    ScriptedSecretStore fileBased;
    // The missing item makes write() go on to add, so read, update, add and remove leave four
    // queries and two sets of attributes for the loops below.
    fileBased.updates = {KeyringAnswer::itemNotFound};
    auto store = storeOver(fileBased);
    store.read();
    EXPECT_EQ(store.write("pw"), PasswordWrite(PasswordPlace::inKeyring()));
    store.remove();
    for (const SecretItemQuery& q : fileBased.queries)
        EXPECT_EQ(q,
                  (SecretItemQuery{"com.quenmirelabs.viewer.server", "screen-sharing", std::nullopt, true}));
    for (const SecretItemAttributes& a : fileBased.attributes)
        EXPECT_FALSE(a.accessibleAfterFirstUnlockThisDeviceOnly);

    ScriptedSecretStore protectedData;
    protectedData.updates = {KeyringAnswer::itemNotFound};
    auto other = storeOver(protectedData, SecretStoreChoice::dataProtection("TEAM.group"));
    EXPECT_EQ(other.write("pw"), PasswordWrite(PasswordPlace::inKeyring()));
    // This is an ASSERT because the lines below index the queries and attributes: 0 is the update
    // and 1 the add, and with fewer calls the access would run past the end.
    ASSERT_EQ(protectedData.calls, (std::vector<std::string>{"update", "add"}));
    // Searches never prompt; the addition is the item's identity.
    EXPECT_FALSE(protectedData.queries[0].interactionAllowed);
    EXPECT_EQ(protectedData.queries[0].accessGroup, "TEAM.group");
    EXPECT_TRUE(protectedData.queries[1].interactionAllowed);
    EXPECT_TRUE(protectedData.attributes[1].accessibleAfterFirstUnlockThisDeviceOnly);
}

TEST(InMemoryPasswordStore, FollowsTheRuleAndARefusal) {
    // The starting bytes skip the check that write() makes: "old\n" is accepted and read as "old",
    // while "new\n" is refused.
    InMemoryPasswordStore store("old\n");
    EXPECT_EQ(store.read(), StoredPassword::password("old", PasswordPlace::inKeyring()));
    EXPECT_EQ(store.write("new\n"), PasswordWrite(PasswordStoreError::refused(Problem::controlCharacter)));
    EXPECT_EQ(store.write("new"), PasswordWrite(PasswordPlace::inKeyring()));
    EXPECT_EQ(store.heldBytes(), "new");
    EXPECT_EQ(store.remove(), std::nullopt);
    EXPECT_EQ(store.read(), StoredPassword::absent());

    // The refusal stays set and applies to read, write and remove alike, so setting it once covers
    // the three checks.
    store.refuse(KeyringAnswer::refused);
    EXPECT_EQ(store.read(), StoredPassword::unreadable(Unreadable::status(KeyringAnswer::refused)));
    EXPECT_EQ(store.write("x"), PasswordWrite(PasswordStoreError::status(KeyringAnswer::refused)));
    EXPECT_EQ(store.remove(), PasswordStoreError::status(KeyringAnswer::refused));
    // The rule still refuses first.
    EXPECT_EQ(store.write(""), PasswordWrite(PasswordStoreError::refused(Problem::empty)));

    EXPECT_EQ(InMemoryPasswordStore(std::string()).read(),
              StoredPassword::unreadable(Unreadable::corrupt(Problem::empty)));
}

} // namespace
