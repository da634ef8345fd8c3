/*
 * Drives a SharingHost through fake listeners, receivers, captures and power calls, and checks the
 * statuses, log lines and part calls that come out. A rig scripts how listeners bind, starts the
 * host, then lets the fakes report events or has the owner stop it or change the password.
 * Statuses carry a number that rises with each one published, so an expected list also shows that
 * nothing was published in between. Work that may finish on another thread is polled for, and the
 * rest is compared at once.
 */
#include "rfb/PasswordAuthenticator.h"
#include "sharing/SharingHost.h"

#include "CountingFrameSource.h"
#include "HostFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

using namespace quenmire::rfb;
using namespace quenmire::sharing;
using quenmire::desktop::CapturedDesktop;
using namespace quenmire::network;

namespace quenmire::sharing {
namespace {

using Failure = SharingHost::Failure;
using Status = SharingHost::Status;
using testing::ElementsAre;
using TestSupport::eventually;
using TestSupport::FakeListener;
using TestSupport::HostRig;
using TestSupport::idle;
using TestSupport::listening;
using TestSupport::sharing;
using TestSupport::starting;
using Lines = std::vector<std::string>;

// The reason is part of the calls that take an inhibition but not of those that release one, so
// only the first two expected lines are built from it.
const std::string reason = "Quenmire Server is sharing this screen";
const std::string systemAwake = "prevent system sleep " + reason;
const std::string displayOn = "keep display on " + reason;
const std::string systemReleased = "release system sleep";
const std::string displayReleased = "release display on";

// The password a listener's or receiver's check was made from: it answers a
// challenge as that password's key does.
bool asksFor(const std::shared_ptr<const VNCAuthenticator>& authenticator, const std::string& password) {
    // The cast gives null for a missing authenticator as well as for one of another type; the
    // `made &&` below turns both into false.
    const auto* made = dynamic_cast<const PasswordAuthenticator*>(authenticator.get());
    const std::vector<std::uint8_t> challenge{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return made &&
           made->expectedResponse(challenge) == PasswordAuthenticator(password).expectedResponse(challenge);
}

// A host that shares through its first listener, with the password "secret".
struct SharingRig : HostRig {
    explicit SharingRig(std::function<void(SharingHost::Settings&)> adjust = {})
        : HostRig(std::move(adjust)) {
        // Three binds are scripted because a restart makes a new listener: one serves the first
        // share and two are left for tests that restart it, such as two quick password changes.
        parts->binds = {listening(), listening(), listening()};
        host->setPassword("secret");
        EXPECT_EQ(start(), "ok");
    }
    // Listeners are counted from 1 in the order they were made, so a restarted share is found at 2
    // or later.
    std::shared_ptr<FakeListener> first() const { return parts->listener(1); }
    // Statuses and lines after the start's own.
    std::vector<Status> laterStatuses() const {
        // The start publishes starting(1) and sharing(2), so later statuses count from 3. The list
        // is kept in a local because both iterators must come from the same container, and it must
        // hold at least those two entries.
        auto all = statuses->all();
        return {all.begin() + 2, all.end()};
    }
    Lines laterLogs() const {
        // The single line skipped is the start's "password protected".
        auto all = logs->all();
        return {all.begin() + 1, all.end()};
    }
    bool called(const std::string& call) const {
        // Polled because a part may be stopped by queued work that runs after the host has already
        // published its idle status.
        return eventually([&] { return parts->calls->has(call); });
    }
};

// What the parts of a running share report, and what the host makes of it.
struct EventCase {
    std::string name;
    std::function<void(SharingRig&)> report;
    std::vector<Status> statuses;
    Lines logs;
    // The whole record since the host was made, not just what the event caused, so each list opens
    // with the system inhibition taken at the start.
    Lines power;
};

TEST(SharingHostEvents, KeepTheStatusTrueToWhatThePartsReport) {
    const std::string busy = Failure::portInUse(5900).description();
    const std::vector<EventCase> cases = {
        {"viewers come and go",
         [](SharingRig& rig) {
             // The display is held from the first viewer to the last: going from one to two adds
             // no power call, and zero releases the display but keeps the system awake, as the
             // share goes on.
             rig.first()->viewers(1);
             rig.first()->viewers(2);
             rig.first()->viewers(0);
         },
         {sharing(3, 1), sharing(4, 2), sharing(5, 0)},
         {},
         {systemAwake, displayOn, displayReleased}},
        {"waiting and listening again",
         [](SharingRig& rig) {
             // Losing the network leaves the share up, merely not listening, so the system
             // inhibition is neither released nor taken again.
             rig.first()->emit(ListenerEvent::waiting("no network"));
             rig.first()->emit(ListenerEvent::listening(5900));
         },
         {sharing(3, 0, false), sharing(4)},
         {},
         {systemAwake}},
        {"port taken while sharing",
         [](SharingRig& rig) {
             // A viewer is connected when the port is lost, so both inhibitions are held and both
             // must go, the display first. The viewer's going gets no status of its own:
             // sharing(3, 1) is followed directly by idle(4).
             rig.first()->viewers(1);
             rig.first()->emit(ListenerEvent::failed(ListenerFailure::portInUse()));
         },
         {sharing(3, 1), idle(4, Failure::portInUse(5900))},
         {"stopped sharing: " + busy},
         {systemAwake, displayOn, displayReleased, systemReleased}},
        {"other listener failure while sharing",
         [](SharingRig& rig) { rig.first()->emit(ListenerEvent::failed(ListenerFailure::other("gone"))); },
         {idle(3, Failure::listenerFailed("gone"))},
         {"stopped sharing: could not listen for viewers: gone"},
         {systemAwake, systemReleased}},
        {"capture stops while sharing",
         [](SharingRig& rig) { rig.parts->latestCapture()->stopByItself(); },
         {idle(3, Failure::captureStopped())},
         {"stopped sharing: " + Failure::captureStopped().description()},
         {systemAwake, systemReleased}},
        {"a second start while sharing",
         [](SharingRig& rig) { EXPECT_EQ(rig.start(), "ok"); },
         {},
         {},
         {systemAwake}},
        {"stop",
         [](SharingRig& rig) {
             // The second stop finds nothing running and must add no status, line or power call.
             rig.first()->viewers(1);
             rig.host->stop();
             rig.host->stop();
         },
         {sharing(3, 1), idle(4)},
         {"stopped sharing"},
         {systemAwake, displayOn, displayReleased, systemReleased}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SharingRig rig;
        // A fresh rig for each case keeps the status numbers and power records independent. The
        // three comparisons that follow do not wait, so the host has to publish and log before the
        // report returns.
        testCase.report(rig);
        EXPECT_EQ(rig.laterStatuses(), testCase.statuses);
        EXPECT_EQ(rig.laterLogs(), testCase.logs);
        EXPECT_EQ(rig.parts->power->recorded(), testCase.power);
        // Only cases that ended the share come in here, whether by a failure or by a stop: in
        // both, every part must be stopped and the port given up.
        if (!rig.host->currentStatus().sharing) {
            EXPECT_TRUE(rig.first()->stopped());
            EXPECT_TRUE(rig.called("receiver stop"));
            EXPECT_TRUE(rig.called("capture stop"));
            EXPECT_EQ(rig.host->boundPort(), std::nullopt);
        }
    }
}

TEST(SharingHostEvents, AProgramThatKeepsNothingAwakeTakesNoAssertion) {
    SharingRig rig([](SharingHost::Settings& settings) { settings.policy.keepsAwake = false; });
    rig.first()->viewers(1);
    rig.host->stop();
    EXPECT_EQ(rig.laterStatuses(), (std::vector<Status>{sharing(3, 1), idle(4)}));
    // Neither the share nor the viewer may reach the inhibitor, so not even the system inhibition
    // taken at a start is recorded.
    EXPECT_TRUE(rig.parts->power->recorded().empty());
}

TEST(SharingHostEvents, ReportsOfAnEarlierAttemptChangeNothing) {
    SharingRig rig;
    // The first attempt's listener and capture are kept so that they can still report once a
    // second attempt is running.
    auto earlier = rig.first();
    auto earlierCapture = rig.parts->latestCapture();
    rig.host->stop();
    ASSERT_EQ(rig.start(), "ok");
    const auto statuses = rig.statuses->all();
    earlier->viewers(3);
    earlier->emit(ListenerEvent::failed(ListenerFailure::portInUse()));
    earlier->emit(ListenerEvent::waiting("no network"));
    earlierCapture->stopByItself();
    EXPECT_EQ(rig.statuses->all(), statuses);
    // The first share used 1 and 2, its stop 3, and the second start 4 and 5. A late report that
    // got through would have raised the number or ended the new share.
    EXPECT_EQ(rig.host->currentStatus(), sharing(5));
}

TEST(SharingHostEvents, AnEventAfterTheTimeOutChangesNothing) {
    // No bind is scripted, so the listener never says that it is listening and the start ends in
    // the time-out failure.
    HostRig rig;
    rig.host->setPassword("secret");
    EXPECT_EQ(rig.start(), "failure: could not listen for viewers: the listener did not start within 5 s");
    const auto statuses = rig.statuses->all();
    // By now the attempt has failed. Accepting this late success would show a share that the
    // caller was told did not start.
    rig.parts->listener(1)->emit(ListenerEvent::listening(5900));
    rig.parts->listener(1)->viewers(1);
    EXPECT_EQ(rig.statuses->all(), statuses);
    EXPECT_FALSE(rig.host->currentStatus().sharing);
}

TEST(SharingHostEvents, BuildsItsPartsForTheShare) {
    SharingRig rig([](SharingHost::Settings& settings) {
        // The folder's four values are the destination, the notes to log, the sentence refusing
        // every drop and the home directory. Here there is a destination and no refusal, and the
        // checks on the receiver below expect just that.
        settings.chooseDropFolder = [] {
            return LinuxDropFolder{"/srv/drops", {}, std::nullopt, "/home/ada"};
        };
    });
    const auto& listener = rig.first()->setup;
    EXPECT_TRUE(asksFor(listener.authenticator, "secret"));
    EXPECT_EQ(listener.serviceName, "test host");
    EXPECT_FALSE(listener.advertise);
    EXPECT_EQ(listener.maxPendingHandshakes, 16);
    EXPECT_EQ(listener.maxPendingHandshakesPerSource, 4);
    EXPECT_EQ(listener.handshakeDeadlines, (HandshakeDeadlines{10, 120, 120}));
    // Every viewer is served the attempt's capture, with its password.
    ASSERT_TRUE(listener.admission);
    // Calls the admission as a listener would for a connecting viewer. The variant must hold
    // Authenticate, as a refusal would carry neither an authenticator nor a desktop.
    const ViewerAdmission admitted = listener.admission();
    const auto* authenticate = std::get_if<ViewerAdmission::Authenticate>(&admitted.value);
    ASSERT_TRUE(authenticate);
    EXPECT_EQ(authenticate->authenticator, listener.authenticator);
    ASSERT_TRUE(authenticate->desktop);
    EXPECT_EQ(authenticate->desktop->source, rig.parts->latestCapture());
    const auto& receiver = rig.parts->latestReceiver()->setup;
    // The receiver gets the listener's own authenticator object, so viewers and file drops are
    // checked against one password.
    EXPECT_EQ(receiver.authenticator, listener.authenticator);
    EXPECT_EQ(receiver.destination, "/srv/drops");
    EXPECT_EQ(receiver.home, "/home/ada");
    EXPECT_EQ(receiver.refusingEveryDrop, std::nullopt);
    EXPECT_EQ(receiver.throttle, listener.throttle);
    EXPECT_EQ(receiver.maxTransfers, 16);
    EXPECT_EQ(receiver.maxTransfersPerSource, 4);
    EXPECT_EQ(rig.host->boundPort(), 5900);
    EXPECT_EQ(rig.host->fileTransferBoundPort(), 5910);

    std::vector<std::string> received;
    // Set after the start on purpose: the host must look the callback up when a file arrives, not
    // when it builds the receiver.
    rig.host->onReceived = [&](const std::string& path) { received.push_back(path); };
    rig.parts->latestReceiver()->receive("/srv/drops/photo.png");
    EXPECT_THAT(received, ElementsAre("/srv/drops/photo.png"));
    EXPECT_THAT(rig.laterLogs(), ElementsAre("received file -> /srv/drops/photo.png"));
}

// A screen that serves a picture of its own, or refuses with a given sentence.
class StubScreen final : public HostScreen {
  public:
    explicit StubScreen(std::optional<std::string> refusal) : refusal_(std::move(refusal)) {}
    Offer offer() const override {
        if (refusal_) return Refused{*refusal_};
        return shown;
    }

    // Built once and handed out unchanged, so a test can compare an admission's desktop with this
    // very one.
    const ServedDesktop shown{
        std::make_shared<TestSupport::CountingFrameSource>(TestSupport::patternFrame(2, 2))};

  private:
    const std::optional<std::string> refusal_;
};

// The Linux server's way: the password store asked at every viewer and
// drop, the drop folder chosen at its step with its notes, the threads
// counted for the owner, and received files left to the owner.
TEST(SharingHostEvents, BuildsItsPartsFromThePoliciesThatTheOwnerGives) {
    struct Store {
        // Guards `answer`, which the test replaces while the host may be asking for it; both sides
        // take the lock.
        std::mutex lock;
        ViewerPassword answer{ViewerPassword::NotSet{}};
    };
    auto store = std::make_shared<Store>();
    // A pointer to a pointer because the drop folder callback needs the rig's call record before
    // the rig has been made. The second function given to the rig fills it in, which has to happen
    // before the start calls the callback.
    auto asked = std::make_shared<std::shared_ptr<TestSupport::Lines>>();
    auto work = quenmire::support::WorkCount::make();
    auto screen = std::make_shared<StubScreen>(std::nullopt);
    HostRig rig(
        [&](SharingHost::Settings& settings) {
            settings.policy = SharingHost::Policy::server();
            settings.passwordStore = [store] {
                std::lock_guard guard(store->lock);
                return store->answer;
            };
            settings.chooseDropFolder = [asked] {
                (*asked)->add("choose drop folder");
                return LinuxDropFolder{std::nullopt, {"no folder for drops"}, "drops are off", std::nullopt};
            };
            settings.work = work;
        },
        [asked, screen](TestSupport::TestParts& parts) {
            *asked = parts.calls;
            parts.screen = [screen] { return screen; };
        });
    rig.parts->binds = {listening()};
    ASSERT_EQ(rig.start(), "ok");
    // The screen starts and stops no capture of the host's.
    EXPECT_EQ(rig.parts->calls->all(),
              (Lines{"listener 1 start 5900", "choose drop folder", "receiver start 5910"}));

    const auto& listener = rig.parts->listener(1)->setup;
    const auto& receiver = rig.parts->latestReceiver()->setup;
    // No password is fixed at the start under this policy, so both parts get a null authenticator
    // and have to ask through `admission` and `password` instead.
    EXPECT_EQ(listener.authenticator, nullptr);
    EXPECT_EQ(receiver.authenticator, nullptr);
    EXPECT_EQ(listener.work, work);
    EXPECT_EQ(receiver.work, work);
    EXPECT_EQ(receiver.destination, std::nullopt);
    EXPECT_EQ(receiver.refusingEveryDrop, "drops are off");
    ASSERT_TRUE(listener.admission);
    ASSERT_TRUE(receiver.password);
    // A password set outside the program holds for the next connection.
    EXPECT_EQ(listener.admission(), ViewerAdmission::from(ViewerPassword{ViewerPassword::NotSet{}}));
    const auto authenticator = std::make_shared<PasswordAuthenticator>("new");
    const ViewerPassword set{ViewerPassword::VNCAuthentication{authenticator}};
    {
        std::lock_guard guard(store->lock);
        store->answer = set;
    }
    // The same function object as before the change now gives the new answer, which shows that the
    // store's first answer was not kept and that no restart is needed.
    EXPECT_EQ(listener.admission(),
              (ViewerAdmission{ViewerAdmission::Authenticate{authenticator, screen->shown}}));
    EXPECT_EQ(receiver.password(), set);

    // Received files are the owner's to word; the drop folder's notes follow
    // the listener's lines.
    rig.parts->latestReceiver()->receive("/srv/drops/photo.png");
    rig.host->stop();
    // This one note is the entire log: under the server's policy the start, the received file and
    // the stop add no line of their own.
    EXPECT_EQ(rig.logs->all(), Lines{"no folder for drops"});
}

// Each viewer is offered what the screen offers as it connects: its refusal
// before any password, else its desktop with the attempt's password check
// or the store's answer.
TEST(SharingHostEvents, AsksTheScreenForEachViewerBeforeThePassword) {
    auto authenticator = std::make_shared<PasswordAuthenticator>("secret");
    const std::string locked = "the desktop is locked";
    struct Case {
        const char* name;
        bool storeAsked;
        std::optional<std::string> refusal;
        ViewerPassword password;
        std::optional<ViewerAdmission> offered; // none: the attempt's own check
        // How often the store may be read for one viewer. It is 0 where the screen refuses, since
        // the refusal has to come before the password is looked at.
        int passwordReads;
    };
    const Case cases[] = {
        {"the store's password",
         true,
         std::nullopt,
         {ViewerPassword::VNCAuthentication{authenticator}},
         ViewerAdmission{ViewerAdmission::Authenticate{authenticator}},
         1},
        {"no password in the store",
         true,
         std::nullopt,
         {ViewerPassword::NotSet{}},
         ViewerAdmission{ViewerAdmission::Refuse{ViewerPassword::notSetViewerReason}},
         1},
        {"an unusable store",
         true,
         std::nullopt,
         {ViewerPassword::Refused{}},
         ViewerAdmission{ViewerAdmission::Refuse{ViewerPassword::viewerReason}},
         1},
        {"a refusing screen, the store not asked",
         true,
         locked,
         {ViewerPassword::VNCAuthentication{authenticator}},
         ViewerAdmission{ViewerAdmission::Refuse{locked}},
         0},
        {"the password set on the host", false, std::nullopt, {ViewerPassword::NotSet{}}, std::nullopt, 0},
        {"a refusing screen, whatever the host's password",
         false,
         locked,
         {ViewerPassword::NotSet{}},
         ViewerAdmission{ViewerAdmission::Refuse{locked}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reads = std::make_shared<std::atomic<int>>(0);
        auto screen = std::make_shared<StubScreen>(c.refusal);
        HostRig rig(
            [&](SharingHost::Settings& settings) {
                // Cases without a store keep the default policy, in which the password set on the
                // host is the one that counts.
                if (!c.storeAsked) return;
                settings.policy.password = SharingHost::Policy::Password::askedPerConnection;
                settings.passwordStore = [reads, password = c.password] {
                    ++*reads;
                    return password;
                };
            },
            [screen](TestSupport::TestParts& parts) { parts.screen = [screen] { return screen; }; });
        rig.parts->binds = {listening()};
        // Set in the store cases too, where it must have no effect: with no password in the store
        // the viewer is still refused.
        rig.host->setPassword("secret");
        ASSERT_EQ(rig.start(), "ok");
        const auto& listener = rig.parts->listener(1)->setup;
        // Called exactly once, so the count checked at the end covers the start and one viewer. A
        // start that read the store itself would make it 2 instead of 1.
        ViewerAdmission offered = listener.admission();
        // An admitted viewer is served the screen.
        if (auto* admitted = std::get_if<ViewerAdmission::Authenticate>(&offered.value)) {
            EXPECT_EQ(admitted->desktop, screen->shown);
            // The expected admissions are written without a desktop, so it is checked by itself
            // and then cleared; otherwise the comparison below would fail for every admitted
            // viewer.
            admitted->desktop.reset();
        }
        // The attempt's own check exists only once the listener has been built, so a case cannot
        // name it beforehand and leaves `offered` empty instead.
        EXPECT_EQ(offered,
                  c.offered.value_or(ViewerAdmission{ViewerAdmission::Authenticate{listener.authenticator}}));
        EXPECT_EQ(reads->load(), c.passwordReads);
        rig.host->stop();
    }
}

TEST(SharingHostEvents, TheScreenIsOpenedAnewForEachAttempt) {
    HostRig rig;
    rig.parts->binds = {listening(), listening()};
    rig.host->setPassword("secret");
    // Holding both captures keeps the first alive while the second is made. Were it freed, the
    // second could get the same address and the comparison of pointers would mean nothing.
    std::vector<std::shared_ptr<TestSupport::FakeCapture>> captures;
    for (int share = 0; share < 2; ++share) {
        EXPECT_EQ(HostRig::outcome([&] { rig.host->start(); }), "ok");
        captures.push_back(rig.parts->latestCapture());
        rig.host->stop();
    }
    EXPECT_EQ(rig.parts->openedFor, (Lines{"test host", "test host"}));
    EXPECT_NE(captures[0], captures[1]);
}

TEST(SharingHostStop, KeepsTheFailureUntilTheNextClaim) {
    HostRig rig;
    EXPECT_EQ(rig.start(), "failure: " + Failure::noPassword().description());
    rig.host->stop();
    // Taken after a first stop, so that the check covers a stop of a host that is already idle: it
    // still raises the attempt number, but publishes nothing, which is why the next status is
    // starting(3).
    const auto attempt = rig.host->currentAttempt();
    rig.host->stop();
    EXPECT_EQ(rig.host->currentAttempt(), attempt + 1);
    rig.parts->binds = {listening()};
    rig.host->setPassword("secret");
    EXPECT_EQ(rig.start(), "ok");
    EXPECT_THAT(rig.statuses->all(),
                ElementsAre(starting(1), idle(2, Failure::noPassword()), starting(3), sharing(4)));
    EXPECT_EQ(rig.logs->all().back(), "password protected");
}

// Something that overtakes a start while its listener or receiver starts:
// the overtaken pieces are taken down before the request returns.
struct OvertakingCase {
    std::string name;
    std::string during; // "listener" or "receiver"
    std::function<void(SharingHost&)> overtake;
    // In the two stop cases a listener is stopped twice, once by the overtaking stop itself,
    // before "overtaken", and once more by the overtaken start as it cleans up. Stopping a part
    // again therefore has to be harmless.
    Lines calls;
    std::string result = "cancelled";
    // The defaults describe a start that was stopped: it goes idle without a failure, logs nothing
    // and leaves no receiver port. The last case overrides them, because a second start leaves the
    // first to finish.
    std::vector<Status> statuses = {starting(1), idle(2)};
    Lines logs = {};
    std::optional<std::uint16_t> receiverPort = std::nullopt;
};

TEST(SharingHostStop, TakesAnOvertakenStartDownAtOnce) {
    const std::vector<OvertakingCase> cases = {
        {"stop while the listener starts",
         "listener",
         [](SharingHost& host) { host.stop(); },
         {"capture start", "listener 1 start 5900", "listener 1 stop", "overtaken", "listener 1 stop",
          "capture stop"}},
        {"stop while the receiver starts",
         "receiver",
         [](SharingHost& host) { host.stop(); },
         {"capture start", "listener 1 start 5900", "receiver start 5910", "listener 1 stop", "receiver stop",
          "overtaken", "listener 1 stop", "receiver stop", "capture stop"}},
        {"a second start changes nothing",
         "listener",
         [](SharingHost& host) { host.start(); },
         {"capture start", "listener 1 start 5900", "overtaken", "receiver start 5910"},
         "ok",
         {starting(1), sharing(2)},
         {"password protected"},
         5910},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        HostRig rig;
        // Weak because the lambda is stored in the rig's parts: a strong pointer there could keep
        // the host alive through its own parts.
        std::weak_ptr<SharingHost> weak = rig.host;
        auto overtake = [weak, calls = rig.parts->calls, act = testCase.overtake] {
            act(*weak.lock());
            // Added only after the action has returned, so calls listed before this mark were made
            // inside it and those after it by the start that was overtaken.
            calls->add("overtaken");
        };
        auto bind = listening();
        if (testCase.during == "listener")
            bind.duringStart = overtake;
        else
            rig.parts->receiverDuringStart = overtake;
        rig.parts->binds = {bind};
        rig.host->setPassword("secret");
        EXPECT_EQ(rig.start(), testCase.result);
        EXPECT_EQ(rig.parts->calls->all(), testCase.calls);
        EXPECT_EQ(rig.statuses->all(), testCase.statuses);
        EXPECT_EQ(rig.logs->all(), testCase.logs);
        EXPECT_EQ(rig.host->fileTransferBoundPort(), testCase.receiverPort);
    }
}

TEST(SharingHostStop, AHostLetGoWhileItsCaptureReportsTheEndStillStopsTheCapture) {
    HostRig rig;
    rig.parts->binds = {listening()};
    // The capture's stop waits for this promise, which the reporting thread keeps only after its
    // report has returned. A stop run on that same thread would wait for itself and be recorded as
    // having given up.
    auto reporterDone = std::make_shared<std::promise<void>>();
    auto capture = std::make_shared<TestSupport::FakeCapture>(false, rig.parts->calls,
                                                              reporterDone->get_future().share());
    // The owner lets go once the share has stopped, while the report that
    // stopped it still runs: the host ends on the reporting thread.
    auto owner = std::make_shared<std::shared_ptr<SharingHost>>(std::move(rig.host));
    rig.parts->screen = [capture] { return CapturedDesktop::of(capture); };
    (*owner)->onLog = [owner, logs = rig.logs](const std::string& line) {
        // Logged before the reset, which may destroy the host and with it this callback and its
        // captures; nothing may be used after it. The reset also breaks the cycle of the host
        // holding a callback that holds `owner`.
        logs->add(line);
        if (line.starts_with("stopped sharing")) owner->reset();
    };
    (*owner)->setPassword("secret");
    ASSERT_EQ(HostRig::outcome([&] { (*owner)->start(); }), "ok");
    std::thread reporter([capture, reporterDone] {
        capture->stopByItself();
        reporterDone->set_value();
    });
    reporter.join();
    EXPECT_TRUE(rig.logs->has("stopped sharing: " + Failure::captureStopped().description()));
    // The stop is waited for because the host's end leaves it to another thread; joining the
    // reporter says nothing about it.
    ASSERT_TRUE(eventually([&] { return rig.parts->calls->has("capture stop"); }));
    EXPECT_FALSE(rig.parts->calls->has("capture stop gave up waiting"));
}

TEST(SharingHostStop, AStopAfterTheCaptureEndedReturnsOnceItsStopHasRun) {
    HostRig rig;
    rig.parts->binds = {listening()};
    auto stopMayFinish = std::make_shared<std::promise<void>>();
    auto capture = std::make_shared<TestSupport::FakeCapture>(false, rig.parts->calls,
                                                              stopMayFinish->get_future().share());
    rig.parts->screen = [capture] { return CapturedDesktop::of(capture); };
    rig.host->setPassword("secret");
    ASSERT_EQ(rig.start(), "ok");
    // The join shows that the report itself does not wait for the capture's stop, which is still
    // held back by the promise.
    std::thread([capture] { capture->stopByItself(); }).join();
    ASSERT_TRUE(rig.logs->has("stopped sharing: " + Failure::captureStopped().description()));

    // The capture's stop, queued by the loss, is held until the owner's stop
    // has begun (the attempt number rises), so that it still runs then.
    const std::weak_ptr<SharingHost> weakHost = rig.host;
    // Read before the releasing thread starts and before the stop, so that any higher number can
    // only come from the stop below.
    const std::int64_t lossAttempt = rig.host->currentAttempt();
    std::thread releaser([weakHost, lossAttempt, stopMayFinish] {
        eventually([&] {
            // Locked for one look at a time, so this thread never holds the host for long. A host
            // that has already gone also ends the wait, so the promise is kept in either case.
            const auto host = weakHost.lock();
            return !host || host->currentAttempt() > lossAttempt;
        });
        stopMayFinish->set_value();
    });
    rig.host->stop();
    // Checked without polling: the owner's stop may return only once the queued stop of the
    // capture has run.
    EXPECT_TRUE(rig.parts->calls->has("capture stop"));
    // Joined before the host is let go, so that no pointer locked by this thread can keep it alive
    // when `expired` is checked.
    releaser.join();
    EXPECT_FALSE(rig.parts->calls->has("capture stop gave up waiting"));
    rig.host.reset();
    EXPECT_TRUE(weakHost.expired());
}

TEST(SharingHostPassword, AnUnchangedOrIdleChangeOnlyStoresIt) {
    HostRig rig;
    rig.host->setPassword("first");
    rig.host->setPassword("first");
    rig.host->setPassword("second");
    rig.host->setPassword(std::string{});
    // An empty string and no password at all are both accepted while idle, without a status or a
    // line; the start then uses the last value set, "third".
    rig.host->setPassword(std::nullopt);
    rig.host->setPassword("third");
    EXPECT_TRUE(rig.statuses->all().empty());
    EXPECT_TRUE(rig.logs->all().empty());
    rig.parts->binds = {listening()};
    EXPECT_EQ(rig.start(), "ok");
    EXPECT_TRUE(asksFor(rig.parts->listener(1)->setup.authenticator, "third"));
    rig.host->setPassword("third");
    EXPECT_THAT(rig.statuses->all(), ElementsAre(starting(1), sharing(2)));
}

// A password change while sharing restarts the share in the background.
struct RestartCase {
    std::string name;
    std::vector<std::optional<std::string>> changes;
    std::vector<Status> statuses;
    Lines logs;
    std::optional<std::string> sharesWith;
};

TEST(SharingHostPassword, AChangeWhileSharingRestartsTheShare) {
    const std::string noPassword =
        "not sharing: no password is set -- set one in Quenmire Server\u2019s panel, then share again";
    const std::vector<RestartCase> cases = {
        {"a new password",
         {"new"},
         {idle(3), starting(4), sharing(5)},
         {"password changed; restarting sharing", "stopped sharing", "password protected"},
         "new"},
        {"an empty password",
         {""},
         {idle(3), starting(4), idle(5, Failure::noPassword())},
         {"password changed; restarting sharing", "stopped sharing", noPassword},
         std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SharingRig rig;
        for (const auto& change : testCase.changes)
            rig.host->setPassword(change);
        // The start logs its last line after publishing its last status.
        ASSERT_TRUE(eventually([&] {
            // Counts the first start's two statuses and one line as well: for a new password that
            // makes 5 statuses and 4 lines. Waiting for both totals keeps the lists from being
            // read halfway through the restart.
            return rig.statuses->all().size() == 2 + testCase.statuses.size() &&
                   rig.logs->all().size() == 1 + testCase.logs.size();
        }));
        EXPECT_EQ(rig.laterStatuses(), testCase.statuses);
        EXPECT_EQ(rig.laterLogs(), testCase.logs);
        EXPECT_TRUE(rig.first()->stopped());
        // With an empty password the restart ends in a failure, so there is no second share whose
        // password could be checked.
        if (testCase.sharesWith) {
            EXPECT_TRUE(asksFor(rig.parts->listener(2)->setup.authenticator, *testCase.sharesWith));
        }
    }
}

TEST(SharingHostPassword, TwoQuickChangesEndInOneShareWithTheSecond) {
    SharingRig rig;
    rig.host->setPassword("second");
    rig.host->setPassword("third");
    ASSERT_TRUE(eventually([&] {
        const auto now = rig.host->currentStatus();
        // The count is read afresh on every look, because the first change may or may not get as
        // far as a listener of its own before the second overtakes it.
        const auto count = rig.parts->listenerCount();
        return now.sharing && asksFor(rig.parts->listener(count)->setup.authenticator, "third");
    }));
    // Stops short of the newest listener, which is the one still sharing; every earlier one must
    // have been stopped, however many there were.
    for (std::size_t number = 1; number < rig.parts->listenerCount(); ++number)
        EXPECT_TRUE(rig.parts->listener(number)->stopped()) << number;
    EXPECT_FALSE(rig.parts->listener(rig.parts->listenerCount())->stopped());
}

TEST(SharingHostPassword, AChangeDuringAStartTakesItsListenerDownAndStartsAgain) {
    HostRig rig;
    std::weak_ptr<SharingHost> weak = rig.host;
    auto bind = listening();
    bind.duringStart = [weak, calls = rig.parts->calls] {
        // Runs inside the start, while its listener is coming up, so the change has to cancel an
        // attempt that has not yet shared anything.
        weak.lock()->setPassword("new");
        calls->add("password set");
    };
    rig.parts->binds = {bind, listening()};
    rig.host->setPassword("old");
    // The caller's own start reports the cancellation, although a background start goes on to
    // share with the new password.
    EXPECT_EQ(rig.start(), "cancelled");
    ASSERT_TRUE(eventually([&] { return rig.logs->has("password protected"); }));
    EXPECT_THAT(rig.statuses->all(), ElementsAre(starting(1), idle(2), starting(3), sharing(4)));
    const auto calls = rig.parts->calls->all();
    const auto at = [&](const std::string& call) {
        // A call that is missing gets the list's length as its position, so a listener that was
        // never stopped fails the comparison below.
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    EXPECT_LT(at("listener 1 stop"), at("password set"));
    EXPECT_TRUE(asksFor(rig.parts->listener(2)->setup.authenticator, "new"));
    // There is no "stopped sharing" line, as the first attempt was cancelled before it shared.
    EXPECT_THAT(rig.logs->all(), ElementsAre("password changed; restarting sharing", "password protected"));
}

TEST(SharingHostPassword, StartingWithAPasswordRestartsAShareWithAnother) {
    SharingRig rig;
    EXPECT_EQ(HostRig::outcome([&] { rig.host->start("secret"); }), "ok");
    EXPECT_TRUE(rig.laterStatuses().empty());
    // Unlike a change through setPassword, this restart is over when the call returns, so the
    // statuses and lines are compared without waiting.
    EXPECT_EQ(HostRig::outcome([&] { rig.host->start("other"); }), "ok");
    EXPECT_THAT(rig.laterStatuses(), ElementsAre(idle(3), starting(4), sharing(5)));
    EXPECT_THAT(rig.laterLogs(),
                ElementsAre("password changed; restarting sharing", "stopped sharing", "password protected"));
    EXPECT_TRUE(asksFor(rig.parts->listener(2)->setup.authenticator, "other"));
}

} // namespace
} // namespace quenmire::sharing
