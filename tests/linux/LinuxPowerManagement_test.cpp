/*
 * Tests the Linux power calls through MacPowerAssertion, the class that holds and releases them.
 * Keeping the system awake goes over a private bus to a fake logind, and keeping the display on
 * goes to an Xvfb display. Failures show up as a false result plus a log line, which the fixture
 * collects.
 */
#include "FakeDesktopBus.h"
#include "PrivateBus.h"
#include "XvfbDisplay.h"

#include "linux/LinuxPowerManagement.h"
#include "mac-host/MacPowerAssertion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace RemoteFramebufferServer;
using LinuxTests::FakeDesktop;
using LinuxTests::FakeDesktopBus;
using LinuxTests::PrivateBus;
using LinuxTests::XvfbDisplay;

class LinuxPowerTest : public ::testing::Test {
  protected:
    // A holder over logind on the private bus (serving `desktop`) and the
    // X display `display` (none: no display).
    std::unique_ptr<MacPowerAssertion> holder(std::shared_ptr<X11Connection> display) {
        // The address is copied into the function, so connecting later does not depend on the
        // fixture.
        auto power = std::make_shared<LinuxPowerManagement>([address = bus.address()] { return SdBus::at(address); },
                                                            std::move(display));
        auto made = std::make_unique<MacPowerAssertion>("Quenmire Server is sharing this screen", power);
        // Writes into the fixture's lines, so the holder must go before the fixture does; each
        // test keeps it in a local variable.
        made->setOnState([this](const std::string& line) { lines.push_back(line); });
        return made;
    }

    PrivateBus bus;
    std::vector<std::string> lines;
};

TEST_F(LinuxPowerTest, HoldsAnIdleInhibitorFromLogind) {
    FakeDesktopBus served(bus.address(), std::make_shared<const FakeDesktop>());
    auto power = holder(nullptr);
    EXPECT_TRUE(power->keepSystemAwake(true));
    // False here means that nothing is held any more, not that releasing failed; the empty log
    // tells the two apart.
    EXPECT_FALSE(power->keepSystemAwake(false));
    EXPECT_TRUE(lines.empty());
}

TEST_F(LinuxPowerTest, FailsSoftlyWithoutLogindOrDisplay) {
    FakeDesktop noLogind;
    noLogind.logind = false;
    // The bus itself answers and just lacks logind, so this covers a missing service, not a failed
    // connection.
    FakeDesktopBus served(bus.address(), std::make_shared<const FakeDesktop>(noLogind));
    auto power = holder(nullptr);
    EXPECT_FALSE(power->keepSystemAwake(true));
    EXPECT_FALSE(power->keepDisplayOn(true));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "could not create the PreventUserIdleSystemSleep power assertion (IOReturn -536870212)",
                         "could not create the PreventUserIdleDisplaySleep power assertion (IOReturn -536870212)"}));
}

TEST_F(LinuxPowerTest, HoldsTheScreenSaverOff) {
    XvfbDisplay xvfb;
    auto power = holder(X11Connection::open(xvfb.name(), xvfb.authority()));
    EXPECT_TRUE(power->keepDisplayOn(true));
    EXPECT_FALSE(power->keepDisplayOn(false));
    EXPECT_TRUE(power->keepDisplayOn(true));
    // Destroys the holder while the screen saver is still held off; letting go this way must log
    // nothing either.
    power.reset();
    EXPECT_TRUE(lines.empty());
}

} // namespace
