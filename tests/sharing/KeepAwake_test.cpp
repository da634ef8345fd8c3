/*
 * Runs a KeepAwake holder against a scripted inhibitor and compares the calls that reach it, and
 * the lines the holder reports, with exact lists. Failures are queued just before the call they
 * should hit, since each inhibitor call uses up one entry of the script. Between them the tests
 * cover repeated requests, a retry after a failure and the order of release on destruction.
 */
#include "sharing/KeepAwake.h"

#include "ScriptedInhibitor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quenmire::sharing;

namespace quenmire::sharing {
namespace {

using TestSupport::ScriptedInhibitor;

struct PowerFixture {
    std::shared_ptr<ScriptedInhibitor> power = std::make_shared<ScriptedInhibitor>();
    std::vector<std::string> lines;
    // Declared last so that it is destroyed first: its callback writes to `lines`, which must
    // still exist then.
    std::unique_ptr<KeepAwake> holder;

    PowerFixture() {
        holder = std::make_unique<KeepAwake>("sharing", power);
        holder->setOnState([this](const std::string& line) { lines.push_back(line); });
    }
};

TEST(KeepAwake, HoldsEachInhibitionOnce) {
    PowerFixture f;
    EXPECT_TRUE(f.holder->keepSystemAwake(true));
    EXPECT_TRUE(f.holder->keepSystemAwake(true));
    // Letting go of what was never held returns false and reaches no inhibitor, so the list below
    // has no release before the display's creation.
    EXPECT_FALSE(f.holder->keepDisplayOn(false));
    EXPECT_TRUE(f.holder->keepDisplayOn(true));
    EXPECT_FALSE(f.holder->keepDisplayOn(false));
    EXPECT_EQ(f.power->calls, (std::vector<std::string>{"prevent system sleep sharing",
                                                        "keep display on sharing", "release display on"}));
    EXPECT_TRUE(f.lines.empty());
}

TEST(KeepAwake, ReportsFailuresAndTriesAgain) {
    PowerFixture f;
    f.power->failures = {"org.freedesktop.DBus.Error.ServiceUnknown"};
    EXPECT_FALSE(f.holder->keepDisplayOn(true));
    EXPECT_TRUE(f.holder->keepDisplayOn(true));
    f.power->failures = {"the X display is gone"};
    EXPECT_FALSE(f.holder->keepDisplayOn(false));
    // The failed release forgot the assertion: nothing more to release.
    EXPECT_FALSE(f.holder->keepDisplayOn(false));
    EXPECT_EQ(
        f.lines,
        (std::vector<std::string>{
            "could not create the X screen saver suspension (org.freedesktop.DBus.Error.ServiceUnknown)",
            "could not release the X screen saver suspension (the X display is gone)"}));
    // The three are the failed creation, the one that worked and the failed release.
    EXPECT_EQ(f.power->calls.size(), 3U);
}

TEST(KeepAwake, DroppingReleasesSystemFirstWithoutLines) {
    PowerFixture f;
    f.holder->keepDisplayOn(true);
    f.holder->keepSystemAwake(true);
    // One failure for each release: the second must be attempted although the first threw.
    f.power->failures = {"refused", "refused"};
    f.holder.reset();
    EXPECT_EQ(f.power->calls,
              (std::vector<std::string>{"keep display on sharing", "prevent system sleep sharing",
                                        "release system sleep", "release display on"}));
    EXPECT_TRUE(f.lines.empty());
}

} // namespace
} // namespace quenmire::sharing
