/*
 * Tests the X11 platform layer against a real Xvfb server and a private bus that serves a fake
 * logind. The lock state comes from the bus and the display state from the X server, so each can
 * be changed or taken away alone. The second test puts a DisplayWatch on top, with a manual queue
 * to step its looks.
 */
#include "unwired/X11DisplaySystem.h"

#include "unwired/DisplayWatch.h"
#include "x11/X11Connection.h"

#include "FakeClock.h"
#include "FakeDesktopBus.h"
#include "ManualQueue.h"
#include "PrivateBus.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace quenmire::unwired;
using namespace quenmire::x11;
using namespace quenmire::system;
using LinuxTests::FakeDesktop;
using LinuxTests::FakeDesktopBus;
using LinuxTests::PrivateBus;
using LinuxTests::XvfbDisplay;

namespace {

// logind escapes the session id in its object path: _32 is the character 2 by its hex code,
// matching the id given below.
const std::string sessionPath = "/org/freedesktop/login1/session/_32";

FakeDesktop desktopWithSession(bool locked) {
    FakeDesktop desktop;
    FakeDesktop::LogindSession session;
    session.session = {sessionPath, "2", 1000, "seat0", "x11", ":0", "active"};
    session.userName = "someone";
    session.lockedHint = locked;
    desktop.sessions.push_back(session);
    return desktop;
}

class X11DisplaySystemTest : public ::testing::Test {
  protected:
    std::shared_ptr<X11DisplaySystem> systemFor(const std::string& path) {
        // The bus is passed as a function that opens it, holding its own copy of the address
        // rather than a reference to the fixture.
        return std::make_shared<X11DisplaySystem>(
            X11Connection::open(xvfb.name(), xvfb.authority()),
            [address = bus.address()] { return SdBus::at(address); }, path);
    }

    XvfbDisplay xvfb;
    PrivateBus bus;
};

TEST_F(X11DisplaySystemTest, ReadsTheLockFromLogindsLockedHint) {
    for (bool locked : {false, true}) {
        // Lives for one pass, so each fake leaves the bus before the next serves the same address.
        FakeDesktopBus served(bus.address(), std::make_shared<const FakeDesktop>(desktopWithSession(locked)));
        auto system = systemFor(sessionPath);
        EXPECT_EQ(system->lockState(), locked ? SessionLockState::locked : SessionLockState::unlocked);
    }
    // A session logind does not know is no login session.
    FakeDesktopBus served(bus.address(), std::make_shared<const FakeDesktop>(desktopWithSession(false)));
    // A session is being served, but under another path, so the lock state is absent rather than
    // unlocked.
    EXPECT_EQ(systemFor("/org/freedesktop/login1/session/_39")->lockState(), std::nullopt);
}

// Debian's Xvfb serves no DPMS, so its monitor never sleeps: the watcher
// reads it on, and declaring activity resets the screen saver alone.
TEST_F(X11DisplaySystemTest, WatchesAnXServerDisplay) {
    FakeDesktopBus served(bus.address(), std::make_shared<const FakeDesktop>(desktopWithSession(true)));
    TestSupport::FakeClock clock;
    auto queue = std::make_shared<TestSupport::ManualQueue>(clock);
    auto display = DisplayWatch::create("quenmire test", systemFor(sessionPath), queue);
    std::vector<std::string> signals;
    display->setOnSignal([&](const std::string& line) { signals.push_back(line); });

    ASSERT_TRUE(display->start());
    // Two seconds cover the first refresh and later looks, so the single line shows that an
    // unchanged display is not reported again.
    queue->advance(2);
    EXPECT_EQ(signals, std::vector<std::string>{"display on, found by starting"});
    EXPECT_EQ(display->status(), DisplayStatus::on);
    EXPECT_EQ(display->locked(), true);
    EXPECT_TRUE(display->declareUserActive(UserActivityKind::remote));
    EXPECT_EQ(display->lastDeclarationResult(), 0);

    // Losing the X server must read as unknown, not off. The next look finds it, and declaring
    // activity then fails because there is no server to take it.
    xvfb.stop();
    queue->advance(1);
    EXPECT_EQ(signals, (std::vector<std::string>{"display on, found by starting",
                                                 "display unknown, found by the look every second"}));
    EXPECT_FALSE(display->declareUserActive(UserActivityKind::local));
    display->stop();
}

} // namespace
