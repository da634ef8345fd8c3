#include "sharing/KeepAwake.h"

#include "ScriptedPower.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quenmire::sharing;

namespace quenmire::sharing {
namespace {

using TestSupport::ScriptedPower;

struct PowerFixture {
    std::shared_ptr<ScriptedPower> power = std::make_shared<ScriptedPower>();
    std::vector<std::string> lines;
    std::unique_ptr<KeepAwake> holder;

    PowerFixture() {
        holder = std::make_unique<KeepAwake>("sharing", power);
        holder->setOnState([this](const std::string& line) { lines.push_back(line); });
    }
};

TEST(KeepAwake, HoldsEachAssertionOnce) {
    PowerFixture f;
    EXPECT_TRUE(f.holder->keepSystemAwake(true));
    EXPECT_TRUE(f.holder->keepSystemAwake(true));
    EXPECT_FALSE(f.holder->keepDisplayOn(false));
    EXPECT_TRUE(f.holder->keepDisplayOn(true));
    EXPECT_FALSE(f.holder->keepDisplayOn(false));
    EXPECT_EQ(f.power->calls,
              (std::vector<std::string>{"create PreventUserIdleSystemSleep 255 sharing",
                                        "create PreventUserIdleDisplaySleep 255 sharing", "release 101"}));
    EXPECT_TRUE(f.lines.empty());
}

TEST(KeepAwake, ReportsFailuresAndTriesAgain) {
    PowerFixture f;
    f.power->results = {ioReturnError};
    EXPECT_FALSE(f.holder->keepDisplayOn(true));
    EXPECT_TRUE(f.holder->keepDisplayOn(true));
    f.power->results = {ioReturnNotFound};
    EXPECT_FALSE(f.holder->keepDisplayOn(false));
    // The failed release forgot the assertion: nothing more to release.
    EXPECT_FALSE(f.holder->keepDisplayOn(false));
    EXPECT_EQ(
        f.lines,
        (std::vector<std::string>{
            "could not create the PreventUserIdleDisplaySleep power assertion (IOReturn -536870212)",
            "could not release the PreventUserIdleDisplaySleep power assertion (IOReturn -536870160)"}));
    EXPECT_EQ(f.power->calls.size(), 3U);
}

TEST(KeepAwake, DroppingReleasesSystemFirstWithoutLines) {
    PowerFixture f;
    f.holder->keepDisplayOn(true);
    f.holder->keepSystemAwake(true);
    f.power->results = {ioReturnError, ioReturnError};
    f.holder.reset();
    EXPECT_EQ(f.power->calls, (std::vector<std::string>{"create PreventUserIdleDisplaySleep 255 sharing",
                                                        "create PreventUserIdleSystemSleep 255 sharing",
                                                        "release 101", "release 100"}));
    EXPECT_TRUE(f.lines.empty());
}

} // namespace
} // namespace quenmire::sharing
