#include "desktop/LinuxDesktopWatch.h"

#include "CountingFrameSource.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "FakeDesktopPlatform.h"
#include "KeptKeys.h"
#include "ManualQueue.h"
#include "TestFrames.h"
#include "desktop/LinuxDesktopSession.h"
#include "rfb/PasswordAuthenticator.h"
#include "support/SerialQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <thread>

using namespace quenmire::rfb;
using namespace quenmire::desktop;
using namespace quenmire::desktop::LinuxDesktopSession;

namespace {

using quenmire::desktop::LinuxDesktop;
using quenmire::desktop::LinuxDesktopSharer;
using quenmire::desktop::LinuxDesktopWatch;
using quenmire::desktop::SharedDesktop;
using quenmire::desktop::SharedDesktopOpener;
using quenmire::desktop::X11ProbeOutcome;
using quenmire::desktop::LinuxDesktopSession::Finding;
using quenmire::rfb::PasswordAuthenticator;
namespace LinuxDesktopSession = quenmire::desktop::LinuxDesktopSession;

// Hands the watch's jobs to the test's manual queue, which the test keeps.
class ForwardingQueue final : public quenmire::support::JobQueue {
  public:
    explicit ForwardingQueue(std::shared_ptr<TestSupport::ManualQueue> queue) : queue_(std::move(queue)) {}
    void async(Job job) override { queue_->async(std::move(job)); }
    JobId asyncAfter(double seconds, Job job) override { return queue_->asyncAfter(seconds, std::move(job)); }
    bool cancel(JobId id) override { return queue_->cancel(id); }

  private:
    std::shared_ptr<TestSupport::ManualQueue> queue_;
};

const Finding noDisplay = TestSupport::FakeDesktopPlatform::noDisplay;
const Finding display5 = TestSupport::FakeDesktopPlatform::display5;

// A computer whose desktop the test makes come and go, with the server's
// password. Used on the test's thread: the manual queue runs every look
// there.
struct Computer : TestSupport::FakeDesktopPlatform {
    TestSupport::FakeClock clock;
    std::shared_ptr<TestSupport::ManualQueue> queue = std::make_shared<TestSupport::ManualQueue>(clock);
    std::shared_ptr<PasswordAuthenticator> password = std::make_shared<PasswordAuthenticator>("secret");
    bool passwordSet = true;
    bool startedByUserManager = false;
    std::vector<std::string> lines;
    std::vector<std::string> failures;

    std::shared_ptr<LinuxDesktopWatch> watch() {
        // No viewer waits for the first look: the test's own thread runs
        // every look, so nothing could end such a wait.
        auto made = LinuxDesktopWatch::make(platform(), std::make_unique<ForwardingQueue>(queue), 0);
        LinuxDesktop::Run run;
        run.password = [this] {
            return LinuxDesktopSharer::Password{
                LinuxDesktopSharer::Password::Usable{passwordSet ? password : nullptr}};
        };
        run.log = [this](const std::string& line) { lines.push_back(line); };
        run.fail = [this](const std::string& why) { failures.push_back(why); };
        run.startedByUserManager = startedByUserManager;
        made->start(run);
        return made;
    }

    int logged(const std::string& fragment) const {
        return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(fragment) != std::string::npos;
        }));
    }
};

std::optional<std::string> refusal(const LinuxDesktop& desktop) {
    auto offer = desktop.offer();
    if (const auto* refused = std::get_if<LinuxDesktop::Refused>(&offer)) return refused->reason;
    return std::nullopt;
}

TEST(LinuxDesktopWatch, RefusesAndLooksEveryTwoSecondsUntilItShares) {
    Computer computer;
    auto watch = computer.watch();
    computer.queue->runDue();
    EXPECT_EQ(computer.finds, 1);
    computer.queue->advance(LinuxDesktopWatch::lookSeconds * 3);
    EXPECT_EQ(computer.finds, 4);
    EXPECT_EQ(computer.logged("not sharing this screen: no X11 desktop to share -- DISPLAY is not set"), 1);
    EXPECT_EQ(refusal(*watch), LinuxDesktopSession::noDisplayRefusal);

    computer.finding = display5;
    computer.queue->advance(LinuxDesktopWatch::lookSeconds);
    auto offer = watch->offer();
    ASSERT_TRUE(std::holds_alternative<quenmire::rfb::ServedDesktop>(offer));
    const auto& shown = std::get<quenmire::rfb::ServedDesktop>(offer);
    EXPECT_EQ(shown.source->width(), 8);
    // Its keys reach the desktop behind the key filter.
    TestSupport::KeptKeys::type(*shown.input->forViewer());
    EXPECT_EQ(computer.input->events(), TestSupport::KeptKeys::passed());
    EXPECT_EQ(computer.logged("sharing this Linux screen (8x4)"), 1);

    // No more looks while it shares.
    const int finds = computer.finds;
    computer.queue->advance(LinuxDesktopWatch::lookSeconds * 5);
    EXPECT_EQ(computer.finds, finds);
    watch->stop();
    EXPECT_EQ(computer.closed, 1);
    EXPECT_EQ(refusal(*watch), LinuxDesktopSession::noDisplayRefusal);
}

TEST(LinuxDesktopWatch, ALostCaptureEndsItsViewersAndTheWatchSharesTheNextDesktop) {
    Computer computer;
    computer.finding = display5;
    auto watch = computer.watch();
    computer.queue->runDue();
    auto offer = watch->offer();
    ASSERT_TRUE(std::holds_alternative<quenmire::rfb::ServedDesktop>(offer));
    auto served = std::get<quenmire::rfb::ServedDesktop>(offer).source;
    EXPECT_NO_THROW(served->latestFrame());

    // The X server goes away: viewers are let go at once, on the thread
    // that found it; the display is closed on the looks queue.
    computer.finding = noDisplay;
    computer.lost("the X server went away");
    EXPECT_THROW(served->latestFrame(), SharedDesktop::DesktopGone);
    EXPECT_EQ(refusal(*watch), LinuxDesktopSession::noDisplayRefusal);
    EXPECT_EQ(computer.closed, 0);
    computer.queue->runDue();
    EXPECT_EQ(computer.closed, 1);
    EXPECT_EQ(computer.logged("stopped sharing the X display :5: the X server went away"), 1);
    EXPECT_EQ(computer.finds, 2);
    // A second report of the same loss changes nothing.
    computer.lost("again");
    computer.queue->runDue();
    EXPECT_EQ(computer.closed, 1);

    computer.finding = display5;
    computer.queue->advance(LinuxDesktopWatch::lookSeconds);
    EXPECT_EQ(computer.opened, 2);
    offer = watch->offer();
    ASSERT_TRUE(std::holds_alternative<quenmire::rfb::ServedDesktop>(offer));
    EXPECT_NE(std::get<quenmire::rfb::ServedDesktop>(offer).source, served);
    watch->stop();
    EXPECT_EQ(computer.closed, 2);
}

TEST(LinuxDesktopWatch, ADesktopLostBeforeItWasHandedOverIsClosedAndTheWatchLooksAgainAtOnce) {
    Computer computer;
    computer.finding = display5;
    computer.capturesThatEndWhileOpened = 1;
    auto watch = computer.watch();
    computer.queue->runDue();
    EXPECT_EQ(computer.closed, 1);
    EXPECT_EQ(computer.logged("stopped sharing the X display :5: the X server went away while it was opened"),
              1);
    EXPECT_EQ(computer.opened, 2);
    EXPECT_EQ(refusal(*watch), std::nullopt) << "the next look shares the desktop again";
    watch->stop();
    EXPECT_EQ(computer.closed, 2);
}

TEST(LinuxDesktopWatchConcurrency, ALossReportedFromAnotherThreadEndsTheViewersItServed) {
    Computer computer;
    computer.finding = display5;
    auto watch = computer.watch();
    computer.queue->runDue();
    auto offer = watch->offer();
    ASSERT_TRUE(std::holds_alternative<quenmire::rfb::ServedDesktop>(offer));
    auto served = std::get<quenmire::rfb::ServedDesktop>(offer).source;

    // The capture's own thread finds the X server gone while viewers come.
    computer.finding = noDisplay;
    std::thread capture([lost = computer.lost] { lost("the X server went away"); });
    for (int i = 0; i < 1000 && !refusal(*watch); ++i)
        watch->offer();
    capture.join();
    EXPECT_EQ(refusal(*watch), LinuxDesktopSession::noDisplayRefusal);
    EXPECT_THROW(served->latestFrame(), SharedDesktop::DesktopGone);
    computer.queue->runDue();
    EXPECT_EQ(computer.closed, 1);
    watch->stop();
    EXPECT_EQ(computer.closed, 1);
}

// The run's listeners are up before the watch has had its first look, and
// opening a busy display takes a while: a viewer that comes meanwhile waits
// for that look and is served what it found, not told there is no desktop.
TEST(LinuxDesktopWatchConcurrency, AViewerThatComesBeforeTheFirstLookIsServedWhatItFinds) {
    // The look waits here until the viewer has asked.
    auto door = std::make_shared<std::latch>(1);
    TestSupport::FakeDesktopPlatform computer;
    auto platform = computer.platform();
    platform.find = [door] {
        door->wait();
        return display5;
    };
    // Longer than any run of this test: the viewer's wait ends with the look.
    auto watch = LinuxDesktopWatch::make(
        std::move(platform), std::make_unique<quenmire::support::SerialQueue>("com.quenmirelabs.test.looks"),
        600);
    LinuxDesktop::Run run;
    auto password = std::make_shared<PasswordAuthenticator>("secret");
    run.password = [password] {
        return LinuxDesktopSharer::Password{LinuxDesktopSharer::Password::Usable{password}};
    };
    run.log = [](const std::string&) {};
    run.fail = [](const std::string&) {};
    watch->start(run);

    struct Viewer {
        std::atomic<bool> asked = false;
        std::optional<LinuxDesktop::Offer> offer;
    };
    auto viewer = std::make_shared<Viewer>();
    std::thread comes([watch, viewer] {
        viewer->asked = true;
        viewer->offer = watch->offer();
    });
    // The look is still at the door when the viewer asks.
    EXPECT_TRUE(TestSupport::eventually([&] { return viewer->asked.load(); }));
    door->count_down();
    comes.join();
    ASSERT_TRUE(viewer->offer.has_value());
    EXPECT_TRUE(std::holds_alternative<quenmire::rfb::ServedDesktop>(*viewer->offer));
    watch->stop();
}

TEST(LinuxDesktopWatch, StopsTheRunWhenThePasswordCannotBeUsed) {
    // The advice is to start the run again the way it was started.
    const std::pair<bool, const char*> starts[] = {
        {false, "-- once that is put right, run quenmire-server again"},
        {true, "-- once that is put right, start the server again: systemctl --user restart quenmire-server"},
    };
    for (const auto& [byUserManager, advice] : starts) {
        Computer computer;
        computer.finding = display5;
        computer.passwordSet = false;
        computer.startedByUserManager = byUserManager;
        auto watch = computer.watch();
        computer.queue->runDue();
        EXPECT_EQ(computer.logged("not starting: no password is set"), 1);
        EXPECT_EQ(computer.logged(advice), 1) << advice;
        EXPECT_EQ(computer.failures, std::vector<std::string>{"the password cannot be used"});
        EXPECT_EQ(computer.opened, 0);
        watch->stop();
        // Nothing looks after the stop.
        computer.queue->advance(LinuxDesktopWatch::lookSeconds * 3);
        EXPECT_EQ(computer.finds, 1);
    }
}

} // namespace
