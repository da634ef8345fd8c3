/*
 * Checks how the tray's opener turns a named attempt into a captured desktop or a refusal. The
 * opener calls back for a platform under the attempt's name, looks for a session there, and
 * returns a desktop whose capture, input and clipboard the tests exercise. A refusal leaves the
 * opener as an exception, while a capture lost during opening surfaces only when it is started.
 * The fake computer's counters show whether a display was opened and closed.
 */
#include "desktop/MainScreen.h"

#include "FakeDesktopPlatform.h"
#include "KeptKeys.h"
#include "desktop/CapturedDesktop.h"
#include "desktop/LinuxDesktopSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using quenmire::desktop::CapturedDesktop;
using quenmire::desktop::SharedDesktop;
using quenmire::desktop::LinuxDesktopSession::Finding;
using quenmire::sharing::HostScreen;
using TestSupport::FakeDesktopPlatform;
namespace LinuxDesktopSession = quenmire::desktop::LinuxDesktopSession;

// The tray's opener over a fake computer, with the names of the attempts
// it was asked for and the lines it logged.
struct Tray : FakeDesktopPlatform {
    std::vector<std::string> names;
    std::vector<std::string> lines;
    // Both callbacks hold this and append to the vectors above, so a Tray has to stay where it was
    // built: a copy's opener would still write to the original.
    HostScreen::Open opener = quenmire::desktop::MainScreen::opener(
        [this](const std::string& name) {
            names.push_back(name);
            return platform();
        },
        [this](const std::string& line) { lines.push_back(line); });

    std::shared_ptr<CapturedDesktop> open(const std::string& name) {
        // A refusal throws out of the opener before the cast, so a null here means it returned
        // something other than a CapturedDesktop.
        auto screen = std::dynamic_pointer_cast<CapturedDesktop>(opener(name));
        EXPECT_TRUE(screen);
        return screen;
    }

    bool logged(const std::string& fragment) const {
        return std::ranges::any_of(
            lines, [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
    }
};

TEST(MainScreen, EachAttemptOpensADesktopOfItsOwnBehindTheKeyFilter) {
    Tray tray;
    tray.finding = FakeDesktopPlatform::display5;
    const auto first = tray.open("Quenmire Server (host)");
    // Comparing the whole list shows that one attempt asks for one platform, with its name
    // unchanged.
    EXPECT_EQ(tray.names, std::vector<std::string>{"Quenmire Server (host)"});
    EXPECT_TRUE(tray.logged("sharing this Linux screen (8x4)"));
    // The host asks viewers for the password itself: the sharer asks none.
    EXPECT_FALSE(tray.logged("password"));
    ASSERT_NE(std::dynamic_pointer_cast<SharedDesktop>(first->capture()), nullptr);
    const auto served = std::get<quenmire::rfb::ServedDesktop>(first->offer());
    // Viewers read from the very capture the host holds, so its end reaches both.
    EXPECT_EQ(served.source, first->capture());
    EXPECT_EQ(served.clipboard, tray.clipboard);
    TestSupport::KeptKeys::type(*served.input->forViewer());
    EXPECT_EQ(tray.input->events(), TestSupport::KeptKeys::passed());

    // A second attempt's desktop is another; its capture's end is told to
    // its own host, and stopping it closes it alone.
    auto firstLost = 0, secondLost = 0;
    first->capture()->setOnStopped([&firstLost](std::exception_ptr) { ++firstLost; });
    const auto second = tray.open("Quenmire Server (host)");
    second->capture()->setOnStopped([&secondLost](std::exception_ptr) { ++secondLost; });
    EXPECT_NE(second->capture(), first->capture());
    // The fake's lost now reports to the desktop opened last, so only the second host's count
    // moves.
    tray.lost("the X server went away");
    EXPECT_EQ(secondLost, 1);
    EXPECT_EQ(firstLost, 0);
    EXPECT_THROW(second->capture()->latestFrame(), SharedDesktop::DesktopGone);
    EXPECT_NO_THROW(first->capture()->latestFrame());
    // The count covers both desktops: 1 after the second stops, 2 after the first.
    second->capture()->stop();
    EXPECT_EQ(tray.closed, 1);
    first->capture()->stop();
    EXPECT_EQ(tray.closed, 2);
}

TEST(MainScreen, EachAttemptRefusesWithTheViewersReason) {
    struct Case {
        const char* name;
        Finding finding;
        // When set, the look fails with this text whatever the finding is; the last case pairs it
        // with a display that could be shared.
        std::optional<std::string> findFailure;
        std::string reason;
    };
    const Case cases[] = {
        {"no display", FakeDesktopPlatform::noDisplay, std::nullopt, LinuxDesktopSession::noDisplayRefusal},
        {"wayland",
         {Finding::Wayland{"logind session c2 is a Wayland session"}},
         std::nullopt,
         LinuxDesktopSession::waylandRefusal},
        {"no bus to ask", FakeDesktopPlatform::display5, "no system bus",
         "could not look for the desktop session: no system bus"},
    };
    for (const auto& c : cases) {
        Tray tray;
        tray.finding = c.finding;
        tray.findFailure = c.findFailure;
        try {
            tray.open("Quenmire Server (host)");
            ADD_FAILURE() << c.name << ": opened";
        } catch (const HostScreen::Unavailable& refused) {
            EXPECT_EQ(refused.why(), c.reason) << c.name;
        }
        // The refusal has to come before any display is opened, or there would be one left to
        // close.
        EXPECT_EQ(tray.opened, 0) << c.name;
    }
}

TEST(MainScreen, ACaptureThatEndsBeforeTheHandOverFailsTheHostsStart) {
    Tray tray;
    tray.finding = FakeDesktopPlatform::display5;
    tray.capturesThatEndWhileOpened = 1;
    // Opening still succeeds here; the loss is kept for the host to meet at start.
    const auto pieces = tray.open("Quenmire Server (host)");
    try {
        pieces->capture()->start();
        ADD_FAILURE() << "started";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "the X server went away while it was opened");
    }
    // A failed start does not replace the stop: the display was opened, and is closed once.
    pieces->capture()->stop();
    EXPECT_EQ(tray.closed, 1);
}

} // namespace
