#include "tray/SettingsFile.h"

#include "tray/StoredSharingSettings.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quenmire::tray;

// Two writers flushing at once, each through its own SettingsFile as two
// copies of the application would, or through one shared object: no write
// is lost, because each flush reads, changes and replaces under the lock.
TEST(SettingsFileConcurrency, WritersAtTheSameTimeLoseNothing) {
    auto home = std::make_shared<TestSupport::TemporaryFolder>();
    const std::string path = *home / "quenmire/settings";
    auto shared = std::make_shared<SettingsFile>(path);
    constexpr int keysEach = 10;
    auto writer = [path, shared](std::string prefix, bool own) {
        auto file = own ? std::make_shared<SettingsFile>(path) : shared;
        for (int i = 0; i < keysEach; ++i) {
            file->write(prefix + std::to_string(i), SettingsValue{std::int64_t{i}});
            file->flush();
            file->value(prefix + "0");
        }
    };
    {
        std::jthread first(writer, "First", true);
        std::jthread second(writer, "Second", true);
        std::jthread third(writer, "Third", false);
        std::jthread fourth(writer, "Fourth", false);
    }
    SettingsFile reader(path);
    for (const char* prefix : {"First", "Second", "Third", "Fourth"}) {
        for (int i = 0; i < keysEach; ++i) {
            EXPECT_EQ(reader.value(prefix + std::to_string(i)), SettingsValue{std::int64_t{i}})
                << prefix << i;
        }
    }
}

// The update checker saves its record on a thread of its own, flushing the
// file that the main thread writes its sharing record to: however the two
// meet, another copy reading the file finds each record whole.
TEST(SettingsFileConcurrency, AnotherCopyNeverReadsAHalfWrittenRecord) {
    auto home = std::make_shared<TestSupport::TemporaryFolder>();
    const std::string path = *home / "quenmire/settings";
    auto shared = std::make_shared<SettingsFile>(path);
    constexpr int records = 100;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> halfWritten;
    {
        std::jthread sharing([shared, done] {
            StoredSharingSettings settings(
                [shared](const std::string& key) { return shared->value(key); },
                [shared](const SettingsChanges& changes) { shared->write(changes); },
                [shared] { shared->flush(); });
            for (int i = 1; i <= records; ++i)
                settings.setSaved({.quickCrashes = i, .registeredBuild = std::to_string(i)});
            *done = true;
        });
        std::jthread updates([shared, done] {
            for (std::int64_t i = 0; !*done; ++i) {
                shared->write("UpdateCheck", SettingsValue{i});
                shared->flush();
            }
        });
        SettingsFile otherCopy(path);
        while (!*done) {
            const SettingsText text = otherCopy.read();
            const auto crashes = text.value("QuickCrashes");
            const auto build = text.value("RegisteredBuild");
            const std::string seen = (crashes ? std::to_string(asInteger(*crashes).value_or(-1)) : "none") +
                                     "/" + (build ? asString(*build).value_or("?") : "none");
            if ((crashes || build) &&
                (!crashes || !build || std::to_string(*asInteger(*crashes)) != asString(*build)))
                halfWritten.push_back(seen);
        }
    }
    EXPECT_TRUE(halfWritten.empty()) << halfWritten.size() << " half-written records, the first "
                                     << halfWritten.front();
    EXPECT_EQ(SettingsFile(path).read().value("QuickCrashes"), SettingsValue{std::int64_t{records}});
}

} // namespace
