#include "lifecycle/SettingsFile.h"

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using namespace RemoteFramebufferServer;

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

} // namespace
