/*
 * Checks how the sharing record is written to a key-value store and read back. FakeSettings gives
 * StoredSharingSettings its read, write and flush functions and logs their calls, so the tests see
 * the order of access as well as the values. A get goes to the store each time and turns unusable
 * values into defaults, while a set sends all seven keys and then flushes. The last tests cover
 * the in-memory settings and the conversions between value types.
 */
#include "tray/StoredSharingSettings.h"
#include "unwired/InMemorySharingSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

using namespace quenmire::tray;
using quenmire::unwired::InMemorySharingSettings;
using SharingAtLogin::Saved;

// A key-value store that records what the settings do to it.
struct FakeSettings {
    std::map<std::string, SettingsValue> stored;
    std::vector<std::string> reads;
    std::vector<std::string> writes;
    int flushes = 0;

    // The three functions capture this, so the fake must outlive the settings made from it and
    // must not be moved meanwhile.
    StoredSharingSettings settings() {
        return StoredSharingSettings(
            [this](const std::string& key) -> std::optional<SettingsValue> {
                reads.push_back(key);
                auto found = stored.find(key);
                if (found == stored.end()) return std::nullopt;
                return found->second;
            },
            [this](const SettingsChanges& changes) {
                // A change without a value removes its key, which is how an empty optional is
                // stored. The key is logged before that choice, so writes lists removals too.
                for (const auto& [key, value] : changes) {
                    writes.push_back(key);
                    if (value)
                        stored[key] = *value;
                    else
                        stored.erase(key);
                }
            },
            [this] { ++flushes; });
    }
};

// Keys a test leaves out read as missing, so a case depends only on the values it passes in.
Saved readFrom(std::map<std::string, SettingsValue> stored) {
    FakeSettings store;
    store.stored = std::move(stored);
    return store.settings().saved();
}

TEST(SavedSettings, EmptySettingsReadAsEverythingOff) {
    FakeSettings store;
    EXPECT_EQ(store.settings().saved(), Saved{});
    // The launch time is read first, unlike the order of the writes, where SharingWanted leads.
    EXPECT_EQ(store.reads,
              (std::vector<std::string>{"LastLaunch", "SharingWanted", "StartAtLogin", "RunUnfinished",
                                        "QuickCrashes", "RegisteredBuild", "RegisteredPath"}));
}

TEST(SavedSettings, TheKeysInTheirOrder) {
    EXPECT_EQ(std::vector<std::string>(Saved::Key::all.begin(), Saved::Key::all.end()),
              (std::vector<std::string>{"SharingWanted", "StartAtLogin", "RunUnfinished", "LastLaunch",
                                        "QuickCrashes", "RegisteredBuild", "RegisteredPath"}));
    EXPECT_EQ(Saved::quickCrashesKept, 1000);
}

TEST(SavedSettings, QuickCrashesAreClampedAndWrongTypesReadAsNone) {
    struct Case {
        SettingsValue stored;
        int quickCrashes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A value must convert to an integer without loss before it is clamped to 0 to 1000. So 5000
    // becomes 1000, but 1e300 doesn't convert and reads as 0, and 4.5 is not rounded. A stored
    // true converts to 1.
    const std::vector<Case> cases{
        {{std::int64_t{3}}, 3},
        {{std::int64_t{-5}}, 0},
        {{std::int64_t{5000}}, 1000},
        {{std::int64_t{1000}}, 1000},
        {{std::string("3")}, 0},
        {{4.0}, 4},
        {{4.5}, 0},
        {{nan}, 0},
        {{1e300}, 0},
        {{true}, 1},
        {{SettingsValue::Data{3}}, 0},
        {{std::int64_t{INT64_MIN}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.quickCrashes));
        EXPECT_EQ(readFrom({{"QuickCrashes", c.stored}}).quickCrashes, c.quickCrashes);
    }
}

TEST(SavedSettings, LastLaunchIsAFiniteNumberOrNone) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        SettingsValue stored;
        std::optional<double> lastLaunch;
    };
    // Integers are widened and a negative time is kept. Infinities and NaN read as none, which
    // lastRun treats like a missing start time: the crash counts as quick.
    const std::vector<Case> cases{
        {{1765000000.5}, 1765000000.5},
        {{std::int64_t{1765000000}}, 1765000000.0},
        {{-2.0}, -2.0},
        {{std::string("1765000000")}, std::nullopt},
        {{inf}, std::nullopt},
        {{-inf}, std::nullopt},
        {{std::numeric_limits<double>::quiet_NaN()}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readFrom({{"LastLaunch", c.stored}}).lastLaunch, c.lastLaunch);
}

TEST(SavedSettings, BooleansAreTrueOnlyForATrueBoolean) {
    struct Case {
        SettingsValue stored;
        bool read;
    };
    // The numbers 1 and 1.0 read as true as well. Other values, such as 2, text or bytes, read as
    // false, so a damaged entry leaves the setting off.
    const std::vector<Case> cases{
        {{true}, true},
        {{false}, false},
        {{std::int64_t{1}}, true},
        {{std::int64_t{0}}, false},
        {{1.0}, true},
        {{std::int64_t{2}}, false},
        {{std::string("true")}, false},
        {{SettingsValue::Data{1}}, false},
    };
    for (const auto& c : cases) {
        Saved saved =
            readFrom({{"SharingWanted", c.stored}, {"StartAtLogin", c.stored}, {"RunUnfinished", c.stored}});
        EXPECT_EQ(saved.sharingWanted, c.read);
        EXPECT_EQ(saved.startAtLogin, c.read);
        EXPECT_EQ(saved.runUnfinished, c.read);
    }
}

TEST(SavedSettings, TextsReadOnlyFromText) {
    // The number 7 under a text key reads as none; it is not turned into "7".
    Saved saved = readFrom({{"RegisteredBuild", {std::string("42")}}, {"RegisteredPath", {std::int64_t{7}}}});
    EXPECT_EQ(saved.registeredBuild, "42");
    EXPECT_EQ(saved.registeredPath, std::nullopt);
}

TEST(SavedSettings, AWriteStoresAllSevenKeysThenFlushesOnceAndNoneRemovesAKey) {
    FakeSettings store;
    // The old build is there to be removed, as the record below has none. CheckForUpdates is not
    // one of the seven keys and must come through the write untouched.
    store.stored["RegisteredBuild"] = {std::string("41")};
    store.stored["CheckForUpdates"] = {false};
    auto settings = store.settings();
    Saved record{.sharingWanted = true, .quickCrashes = 2, .registeredPath = "/opt/quenmire"};
    settings.setSaved(record);

    EXPECT_EQ(store.writes,
              (std::vector<std::string>{"SharingWanted", "StartAtLogin", "RunUnfinished", "LastLaunch",
                                        "QuickCrashes", "RegisteredBuild", "RegisteredPath"}));
    EXPECT_EQ(store.flushes, 1);
    EXPECT_FALSE(store.stored.contains("RegisteredBuild"));
    EXPECT_FALSE(store.stored.contains("LastLaunch"));
    EXPECT_EQ(store.stored.at("QuickCrashes"), SettingsValue{std::int64_t{2}});
    EXPECT_EQ(store.stored.at("CheckForUpdates"), SettingsValue{false});
    // Reading back gives an equal record, so removed keys return as empty optionals and flags
    // stored as false stay false.
    EXPECT_EQ(settings.saved(), record);
}

TEST(SavedSettings, AModifyWritesEverythingEvenWhenNothingChanged) {
    FakeSettings store;
    auto settings = store.settings();
    // The function changes nothing, yet all seven keys are written and flushed once: there is no
    // comparison with the old record.
    settings.modifySaved([](Saved&) {});
    EXPECT_EQ(store.writes.size(), 7U);
    EXPECT_EQ(store.flushes, 1);
}

TEST(SavedSettings, EveryGetReadsAfresh) {
    FakeSettings store;
    auto settings = store.settings();
    EXPECT_FALSE(settings.saved().sharingWanted);
    // This changes the store without going through settings, so a cached record would miss it.
    store.stored["SharingWanted"] = {true};
    EXPECT_TRUE(settings.saved().sharingWanted);
}

TEST(SavedSettings, InMemoryKeepsEveryStoredRecordInOrder) {
    InMemorySharingSettings settings;
    Saved first{.sharingWanted = true};
    Saved second{.startAtLogin = true};
    settings.setSaved(first);
    settings.setSaved(second);
    EXPECT_EQ(settings.history, (std::vector<Saved>{first, second}));
    // A modify starts from the latest record and always appends, so one that changes nothing adds
    // second again.
    settings.modifySaved([](Saved&) {});
    EXPECT_EQ(settings.history, (std::vector<Saved>{first, second, second}));
}

TEST(SettingsValue, ConvertsOnlyWhereNothingIsLost) {
    EXPECT_EQ(asInteger({3.0}), 3);
    // This is 2 to the power of 63, one more than the largest std::int64_t. Casting it would be
    // undefined behaviour, so the range has to be checked before the cast.
    EXPECT_EQ(asInteger({9223372036854775808.0}), std::nullopt);
    EXPECT_EQ(asDouble({std::int64_t{-7}}), -7.0);
    EXPECT_EQ(asDouble({std::string("1")}), std::nullopt);
    EXPECT_EQ(asString({true}), std::nullopt);
    EXPECT_EQ(asBool({0.5}), std::nullopt);
}

} // namespace
