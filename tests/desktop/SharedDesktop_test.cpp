/*
 * Checks how a SharedDesktop serves the parts of an opened desktop and lets them go again. Opened
 * builds those parts from fakes and logs their closings; the tests then lose or stop the desktop
 * and compare that log, the frame generation and the calls to the stopped handler. A loss ends the
 * frame calls and tells the handler but closes nothing, while stop() closes capture, input and
 * clipboard in that order. The last test swaps in closings that block until an abandon function
 * runs.
 */
#include "desktop/SharedDesktop.h"

#include "CountingFrameSource.h"
#include "KeptKeys.h"
#include "MemoryClipboard.h"
#include "RecordingInputSink.h"
#include "TestFrames.h"
#include "rfb/FrameGeneration.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using quenmire::desktop::LinuxDesktopSharer;
using quenmire::desktop::SharedDesktop;
using TestSupport::InputEvent;

// What the sharer opened on a display: fakes that record their closing.
struct Opened {
    std::shared_ptr<TestSupport::CountingFrameSource> frames =
        std::make_shared<TestSupport::CountingFrameSource>(TestSupport::patternFrame(8, 4));
    std::shared_ptr<TestSupport::RecordingInputSink> input =
        std::make_shared<TestSupport::RecordingInputSink>(true);
    std::shared_ptr<TestSupport::MemoryClipboard> clipboard =
        std::make_shared<TestSupport::MemoryClipboard>();
    std::vector<std::string> closed;

    // The closings capture this, so the Opened must stay in place and outlive the SharedDesktop
    // made from it; the tests declare it first for that reason. Without input, both the sink and
    // its closing are left as Desktop creates them.
    LinuxDesktopSharer::Desktop desktop(bool withInput = true) {
        LinuxDesktopSharer::Desktop desktop;
        desktop.display = ":5";
        desktop.served.source = frames;
        desktop.closeCapture = [this] { closed.push_back("capture"); };
        if (withInput) {
            desktop.served.input = input;
            desktop.closeInput = [this] { closed.push_back("input"); };
        }
        desktop.served.clipboard = clipboard;
        desktop.closeClipboard = [this] { closed.push_back("clipboard"); };
        return desktop;
    }
};

// Every viewer's keys reach the desktop behind the key filter: no
// Ctrl+Alt+Delete, no lock key; a desktop opened without input stays
// view-only.
TEST(SharedDesktop, ServesEachViewersKeysBehindTheKeyFilter) {
    Opened opened;
    SharedDesktop desktop(opened.desktop());
    EXPECT_EQ(desktop.clipboard(), opened.clipboard);
    const auto viewer = desktop.input()->forViewer();
    TestSupport::KeptKeys::type(*viewer);
    viewer->pointer(3, 2, 1);
    ASSERT_EQ(opened.input->viewers().size(), 1U);
    // The expected events are the keys KeptKeys lists as passed, then the one pointer event, which
    // the key filter must leave alone.
    auto passed = TestSupport::KeptKeys::passed();
    passed.push_back(InputEvent::pointer(3, 2, 1));
    EXPECT_EQ(opened.input->viewers().front()->events(), passed);

    Opened viewOnly;
    EXPECT_EQ(SharedDesktop(viewOnly.desktop(false)).input(), nullptr);
}

TEST(SharedDesktop, ALossLetsItsSessionsGoAndIsToldOnce) {
    Opened opened;
    auto desktop = std::make_shared<SharedDesktop>(opened.desktop());
    std::vector<std::string> told;
    // The loss arrives as an exception_ptr, whose text can be read only by rethrowing and catching
    // it.
    desktop->setOnStopped([&told](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            told.push_back(failure.what());
        }
    });
    EXPECT_NO_THROW(desktop->start());
    EXPECT_EQ(desktop->latestFrame().width(), 8);
    // Read before the loss, so that a different value afterwards shows the generation has moved
    // on.
    const auto before = opened.frames->frameGeneration()->current();

    // The first reason stays: the second call neither reaches the handler nor replaces what lost()
    // returns.
    desktop->lose("the X server went away");
    desktop->lose("again");
    EXPECT_EQ(told, std::vector<std::string>{"the X server went away"});
    EXPECT_EQ(desktop->lost(), "the X server went away");
    // Sessions waiting for a change ask at once, and end.
    EXPECT_NE(opened.frames->frameGeneration()->current(), before);
    EXPECT_THROW(desktop->latestFrame(), SharedDesktop::DesktopGone);
    EXPECT_THROW(desktop->wholeFrame(), SharedDesktop::DesktopGone);
    EXPECT_THROW(desktop->snapshot(), SharedDesktop::DesktopGone);
    // A host that starts it only now fails its start.
    EXPECT_THROW(desktop->start(), std::runtime_error);
    EXPECT_TRUE(opened.closed.empty()) << "closing is its owner's, on a thread of its choosing";

    // The second stop() must not close anything again, so the log still has one entry for each
    // part. Stopping after a loss does not call the handler either.
    desktop->stop();
    desktop->stop();
    EXPECT_EQ(opened.closed, (std::vector<std::string>{"capture", "input", "clipboard"}));
    EXPECT_EQ(told.size(), 1U);
}

TEST(SharedDesktop, AStopLetsItsSessionsGoButIsNoLoss) {
    Opened opened;
    auto desktop = std::make_shared<SharedDesktop>(opened.desktop());
    int told = 0;
    desktop->setOnStopped([&told](std::exception_ptr) { ++told; });
    const auto before = opened.frames->frameGeneration()->current();
    desktop->stop();
    EXPECT_NE(opened.frames->frameGeneration()->current(), before);
    EXPECT_THROW(desktop->latestFrame(), SharedDesktop::DesktopGone);
    EXPECT_EQ(opened.closed, (std::vector<std::string>{"capture", "input", "clipboard"}));
    // Its capture's end, reported late, is none of the owner's concern.
    desktop->lose("the capture ended");
    // The order decides: after a stop, lose() neither calls the handler nor sets a reason, though
    // the same call on a running desktop does both.
    EXPECT_EQ(told, 0);
    EXPECT_EQ(desktop->lost(), std::nullopt);
}

} // namespace

namespace {

// An X server that has stopped answering: each part's close waits until its
// connection is given up.
struct StalledServer {
    std::mutex lock;
    std::condition_variable changed;
    bool givenUp = false;
    std::vector<std::string> abandoned;

    // The closing blocks its caller until givenUp is set; if that has already happened, the
    // predicate lets it return at once. It holds its own shared_ptr, so the server lives as long
    // as the closing does.
    static LinuxDesktopSharer::Close close(const std::shared_ptr<StalledServer>& server) {
        return [server] {
            std::unique_lock guard(server->lock);
            server->changed.wait(guard, [&] { return server->givenUp; });
        };
    }
    // One flag serves all the parts, so the first abandon releases every closing that waits. The
    // names are kept in the order in which the parts were given up.
    static LinuxDesktopSharer::Close abandon(const std::shared_ptr<StalledServer>& server,
                                             const std::string& part) {
        return [server, part] {
            std::lock_guard guard(server->lock);
            server->givenUp = true;
            server->abandoned.push_back(part);
            server->changed.notify_all();
        };
    }
};

} // namespace

TEST(SharedDesktop, AStopGivesUpAnXServerThatDoesNotAnswer) {
    // Shared with the watchdog's thread, which gives the server up.
    auto server = std::make_shared<StalledServer>();
    Opened opened;
    LinuxDesktopSharer::Desktop stalled = opened.desktop();
    stalled.closeCapture = StalledServer::close(server);
    stalled.closeInput = StalledServer::close(server);
    stalled.closeClipboard = StalledServer::close(server);
    stalled.abandonCapture = StalledServer::abandon(server, "capture");
    stalled.abandonInput = StalledServer::abandon(server, "input");
    stalled.abandonClipboard = StalledServer::abandon(server, "clipboard");
    SharedDesktop desktop(stalled);

    desktop.stop();
    std::lock_guard guard(server->lock);
    // Giving up the capture already sets givenUp, after which no closing would block. Input and
    // clipboard are expected all the same, so giving up covers all three parts, in the order of
    // closing.
    EXPECT_EQ(server->abandoned, (std::vector<std::string>{"capture", "input", "clipboard"}));
}
