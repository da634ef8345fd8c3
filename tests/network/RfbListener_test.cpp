#include "network/RfbListener.h"

#include "rfb/PasswordAuthenticator.h"
#include "rfb/ServerMessages.h"
#include "rfb/auth/VNCAuthResponse.h"

#include "CountingFrameSource.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "FakeListener.h"
#include "FixedAdmission.h"
#include "ManualQueue.h"
#include "PeerAddresses.h"
#include "RecordingInputSink.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

using namespace quenmire::rfb;
using namespace quenmire::network;
using TestSupport::eventually;
using TestSupport::FakeConnection;
using TestSupport::FakeListener;
using TestSupport::RecordingAdvertiser;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string password = "secret";

Bytes text(std::string_view s) {
    return {s.begin(), s.end()};
}

Bytes challenge() {
    Bytes bytes(16);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// A 3.8 viewer's side of the handshake with the right password, up to and
// including ClientInit when `clientInit`.
Bytes passwordHandshake(bool clientInit = true) {
    Bytes bytes = text("RFB 003.008\n");
    bytes.push_back(2);
    Bytes response = quenmire::rfb::VNCAuthResponse::response(challenge(), password);
    bytes.insert(bytes.end(), response.begin(), response.end());
    if (clientInit) bytes.push_back(1);
    return bytes;
}

// A server over a fake listener, with every callback recorded.
struct Rig {
    explicit Rig(const std::function<void(RfbListener::Setup&)>& adjust = {}) {
        RfbListener::Setup setup;
        setup.admission =
            TestSupport::fixedAdmission(std::make_shared<PasswordAuthenticator>(password), {source, input});
        setup.serviceName = "Quenmire Server (testhost)";
        setup.advertise = true;
        setup.advertiser = advertiser;
        setup.throttle = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard,
                                                        TestSupport::sharedFunction(clock));
        setup.makeListener =
            [this](const ViewerListener::Settings& settings) -> std::shared_ptr<ViewerListener> {
            if (makeFails) throw std::runtime_error("no socket");
            listener->made.push_back(settings);
            return listener;
        };
        setup.uptime = TestSupport::sharedFunction(clock);
        setup.randomBytes = [](std::size_t count) {
            Bytes bytes = challenge();
            bytes.resize(count);
            return bytes;
        };
        if (adjust) adjust(setup);
        server = RfbListener::make(std::move(setup));
        server->lingerSeconds = 0;
        server->onState = [this](const std::string& line) { log.add(line); };
        server->onViewerCountChanged = [this](int count) {
            std::lock_guard guard(lock);
            counts.push_back(count);
        };
        server->onListenerEvent = [this](const ListenerEvent& event) {
            std::lock_guard guard(lock);
            events.push_back(event);
        };
    }

    void start(std::uint16_t port = 5900) { server->start(port, queue); }
    // Stops the server as the sharing host ends a share: then lets go at
    // once of what the viewers of its desktop still hold.
    void stop() {
        server->stop();
        input->releaseAll();
    }

    std::shared_ptr<FakeConnection> connect(const std::string& address) {
        auto connection = std::make_shared<FakeConnection>(TestSupport::peerAddress(address));
        listener->connect(connection);
        return connection;
    }

    std::vector<int> viewerCounts() {
        std::lock_guard guard(lock);
        return counts;
    }
    std::vector<ListenerEvent> listenerEvents() {
        std::lock_guard guard(lock);
        return events;
    }

    // Shared: the sessions that stop() ends on threads of their own read it
    // after the rig has gone.
    std::shared_ptr<TestSupport::FakeClock> clock = std::make_shared<TestSupport::FakeClock>();
    std::shared_ptr<TestSupport::ManualQueue> queue = std::make_shared<TestSupport::ManualQueue>(*clock);
    std::shared_ptr<FakeListener> listener = std::make_shared<FakeListener>();
    std::shared_ptr<RecordingAdvertiser> advertiser = std::make_shared<RecordingAdvertiser>();
    std::shared_ptr<TestSupport::CountingFrameSource> source =
        std::make_shared<TestSupport::CountingFrameSource>(TestSupport::patternFrame(4, 2));
    std::shared_ptr<TestSupport::RecordingInputSink> input =
        std::make_shared<TestSupport::RecordingInputSink>();
    bool makeFails = false;
    TestSupport::Lines log;
    std::mutex lock;
    std::vector<int> counts;
    std::vector<ListenerEvent> events;
    std::shared_ptr<RfbListener> server;
};

// Waits until the viewer has been sent `count` messages.
bool sent(const FakeConnection& connection, std::size_t count) {
    return connection.viewer()->waitForWrites(count, 10);
}

} // namespace

TEST(RfbListener, ReportsTheListenersStates) {
    const std::string advertising = "advertising \"Quenmire Server (testhost)\" on _rfb._tcp:";
    struct Case {
        const char* name;
        bool advertise;
        std::uint16_t requested;
        std::function<void(FakeListener&)> happen;
        std::vector<std::string> lines;
        ListenerEvent event;
        bool advertised;
    };
    const Case cases[] = {
        {"ready on the port asked for",
         true,
         5900,
         [](FakeListener& l) { l.ready(5900); },
         {advertising + "5900"},
         ListenerEvent::listening(5900),
         true},
        {"ready on any port names the bound one",
         true,
         0,
         [](FakeListener& l) { l.ready(41234); },
         {advertising + "41234"},
         ListenerEvent::listening(41234),
         true},
        {"ready, not advertised",
         false,
         0,
         [](FakeListener& l) { l.ready(41234); },
         {},
         ListenerEvent::listening(41234),
         false},
        {"waiting",
         true,
         5900,
         [](FakeListener& l) { l.report(ViewerListener::Waiting{"network is down"}); },
         {"listener waiting: network is down"},
         ListenerEvent::waiting("network is down"),
         false},
        {"port in use",
         true,
         5900,
         [](FakeListener& l) {
             l.report(ViewerListener::Failed{EADDRINUSE, "could not listen: in use"});
         },
         {"listener failed: could not listen: in use"},
         ListenerEvent::failed(ListenerFailure::portInUse()),
         false},
        {"other failure",
         true,
         5900,
         [](FakeListener& l) {
             l.report(ViewerListener::Failed{EACCES, "could not listen: permission denied"});
         },
         {"listener failed: could not listen: permission denied"},
         ListenerEvent::failed(ListenerFailure::other("could not listen: permission denied")),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig([&](RfbListener::Setup& setup) { setup.advertise = c.advertise; });
        rig.start(c.requested);
        ASSERT_EQ(rig.listener->made.size(), 1u);
        EXPECT_EQ(rig.listener->made[0].port, c.requested);
        c.happen(*rig.listener);
        EXPECT_EQ(rig.log.all(), c.lines);
        EXPECT_EQ(rig.listenerEvents(), std::vector<ListenerEvent>{c.event});
        std::vector<RecordingAdvertiser::Call> expected;
        if (c.advertised)
            expected.push_back({ServiceAdvertiser::Service{.name = "Quenmire Server (testhost)",
                                                           .type = "_rfb._tcp",
                                                           .port = rig.listener->port().value_or(0),
                                                           .txtRecord = text("\x0eplatform=linux")}});
        EXPECT_EQ(rig.advertiser->calls(), expected);
        rig.server->stop();
        if (c.advertised) expected.push_back({std::nullopt});
        EXPECT_EQ(rig.advertiser->calls(), expected);
    }
}

// The advertising line means the service is out there: it comes when the
// advertiser confirms the registration (again after the daemon returned),
// naming what was registered, never merely when it was asked.
TEST(RfbListener, SaysItAdvertisesOnlyWhenTheAdvertiserConfirms) {
    Rig rig;
    rig.advertiser->confirmsAtOnce(false);
    rig.start(0);
    rig.listener->ready(41234);
    EXPECT_EQ(rig.advertiser->calls().size(), 1u);
    EXPECT_EQ(rig.log.count("advertising"), 0);

    rig.advertiser->confirm("Quenmire Server (testhost) #2");
    rig.advertiser->confirm("Quenmire Server (testhost) #2");
    EXPECT_EQ(rig.log.all(), std::vector<std::string>(
                                 2, "advertising \"Quenmire Server (testhost) #2\" on _rfb._tcp:41234"));
    rig.server->stop();
}

// A ready listener that the advertiser cannot put on the network is
// reported as waiting, with the advertiser's reason, once; and as listening
// again once the advertiser has it out there after all.
TEST(RfbListener, ReportsAListenerThatCannotBeAdvertisedAsWaiting) {
    Rig rig;
    rig.advertiser->confirmsAtOnce(false);
    rig.start(0);
    rig.listener->ready(41234);
    rig.queue->runDue();
    EXPECT_EQ(rig.listenerEvents(), std::vector<ListenerEvent>{ListenerEvent::listening(41234)});

    rig.advertiser->fail("the Avahi daemon is not running");
    rig.advertiser->fail("the Avahi daemon failed");
    rig.queue->runDue();
    rig.advertiser->confirm("Quenmire Server (testhost)");
    rig.advertiser->confirm("Quenmire Server (testhost)");
    rig.queue->runDue();
    EXPECT_EQ(rig.listenerEvents(),
              (std::vector<ListenerEvent>{ListenerEvent::listening(41234),
                                          ListenerEvent::waiting("the Avahi daemon is not running"),
                                          ListenerEvent::listening(41234)}));
    EXPECT_FALSE(rig.log.has("listener waiting")) << "the advertiser's log says why";

    // What the advertiser says after a stop changes nothing.
    rig.server->stop();
    rig.advertiser->fail("the Avahi daemon stopped");
    rig.queue->runDue();
    EXPECT_EQ(rig.listenerEvents().size(), 3u);
}

TEST(RfbListener, AListenerThatCannotBeMadeLeavesTheServerAsItWas) {
    Rig rig;
    rig.makeFails = true;
    EXPECT_THROW(rig.start(), std::runtime_error);
    EXPECT_EQ(rig.server->boundPort(), std::nullopt);
    EXPECT_EQ(rig.log.all(), std::vector<std::string>{});
    EXPECT_EQ(rig.listener->starts(), 0);
}

TEST(RfbListener, HoldsItsPortOnlyWhileStartedAndStopsAnyNumberOfTimes) {
    Rig rig;
    EXPECT_EQ(rig.server->boundPort(), std::nullopt);
    rig.server->stop(); // before start: harmless
    Rig started;
    started.start();
    EXPECT_EQ(started.server->boundPort(), std::nullopt); // not bound yet
    started.listener->ready(5900);
    EXPECT_EQ(started.server->boundPort(), 5900);
    started.stop();
    started.stop();
    EXPECT_EQ(started.server->boundPort(), std::nullopt);
    EXPECT_EQ(started.listener->cancels(), 1);
    EXPECT_THROW(started.start(), std::logic_error);
    // The advertisement is withdrawn once, and the held input released at each stop.
    EXPECT_EQ(started.advertiser->calls().size(), 2u);
    EXPECT_EQ(started.input->events(),
              (std::vector<TestSupport::InputEvent>{TestSupport::InputEvent::releaseAll(),
                                                    TestSupport::InputEvent::releaseAll()}));
}

TEST(RfbListener, AReadyStateAfterStopAdvertisesNothing) {
    Rig rig;
    rig.start();
    rig.server->stop();
    rig.listener->ready(5900);
    EXPECT_EQ(rig.advertiser->calls(), std::vector<RecordingAdvertiser::Call>{});
    EXPECT_EQ(rig.log.count("advertising"), 0);
}

TEST(RfbListener, TellsAViewerFromOutsideWhyAfterTheVersionExchange) {
    Rig rig;
    rig.start();
    rig.listener->ready(5900);
    auto outsider = rig.connect("203.0.113.5");
    ASSERT_TRUE(sent(*outsider, 1));
    EXPECT_EQ(rig.server->refusing().heldInAll(), 1);
    EXPECT_EQ(rig.server->pending().heldInAll(), 0);
    // The whole handshake's time, then the version step's.
    EXPECT_EQ(outsider->armed(), (std::vector<double>{120, 10}));

    outsider->viewer()->feed(text("RFB 003.008\n"));
    ASSERT_TRUE(sent(*outsider, 2));
    const std::string reason =
        "Quenmire Server takes connections only from its local network, and this one came from outside it. "
        "LAN "
        "only, not encrypted. To reach it from elsewhere, use a VPN or an SSH tunnel. To let other addresses "
        "in, "
        "someone at the computer can turn on the setting of this server that lets them in.";
    EXPECT_EQ(outsider->viewer()->writes()[1], ServerMessages::refusal(reason, 8));
    EXPECT_TRUE(
        eventually([&] { return rig.server->refusing().heldInAll() == 0 && outsider->cancels() > 0; }));
    EXPECT_FALSE(outsider->deadlineArmed());
    EXPECT_TRUE(
        rig.log.has("refused a connection from 203.0.113.5 before any password: it is not from the "
                    "local network. To let other addresses in, turn on the setting of this server that "
                    "lets them in"));
    EXPECT_EQ(rig.viewerCounts(), std::vector<int>{});
}

TEST(RfbListener, GivesUpTheOldestSilentHandshakeAndSaysSoOnlyForTheLocalTable) {
    for (bool outside : {false, true}) {
        SCOPED_TRACE(outside ? "refusing" : "pending");
        Rig rig([](RfbListener::Setup& setup) {
            setup.maxPendingHandshakes = 2;
            setup.maxPendingHandshakesPerSource = 2;
        });
        rig.start();
        const std::string address = outside ? "203.0.113.5" : "192.168.1.5";
        // Each waits for the viewer's version (its session has said so once
        // the version went out) before the clock moves on.
        auto first = rig.connect(address);
        ASSERT_TRUE(sent(*first, 1));
        rig.clock->advance(1);
        auto second = rig.connect(address);
        ASSERT_TRUE(sent(*second, 1));
        rig.clock->advance(1);
        auto third = rig.connect(address);
        EXPECT_TRUE(eventually([&] { return first->cancels() > 0; }));
        EXPECT_EQ(second->cancels(), 0);
        EXPECT_EQ(third->cancels(), 0);
        const SourceSlots& table = outside ? rig.server->refusing() : rig.server->pending();
        EXPECT_TRUE(eventually([&] { return table.heldInAll() == 2; }));
        EXPECT_EQ(rig.log.count("too many connections at once from " + address), outside ? 0 : 1);
        rig.server->stop();
    }
}

TEST(RfbListener, TurnsANewcomerAwayUnsentWhenEveryHandshakeIsPastItsPassword) {
    Rig rig([](RfbListener::Setup& setup) {
        setup.maxPendingHandshakes = 2;
        setup.maxPendingHandshakesPerSource = 4;
    });
    rig.start();
    std::vector<std::shared_ptr<FakeConnection>> proven;
    for (const char* address : {"192.168.1.5", "192.168.1.6"}) {
        auto connection = rig.connect(address);
        connection->viewer()->feed(passwordHandshake(false));
        ASSERT_TRUE(sent(*connection, 4)); // version, security types, challenge, SecurityResult
        proven.push_back(connection);
    }
    auto newcomer = rig.connect("192.168.1.7");
    EXPECT_EQ(newcomer->cancels(), 1);
    EXPECT_EQ(newcomer->viewer()->writes(), std::vector<Bytes>{});
    EXPECT_EQ(newcomer->armed(), std::vector<double>{});
    EXPECT_TRUE(
        rig.log.has("all 2 handshake slots are taken, each by a connection past its password; turning "
                    "connections away until one finishes"));
    for (const auto& connection : proven)
        EXPECT_EQ(connection->cancels(), 0);
    rig.server->stop();
}

TEST(RfbListener, CountsViewersPerGeneration) {
    Rig rig;
    rig.start();
    auto first = rig.connect("192.168.1.5");
    auto second = rig.connect("192.168.1.6");
    first->viewer()->feed(passwordHandshake());
    ASSERT_TRUE(eventually([&] { return rig.viewerCounts().size() == 1; }));
    second->viewer()->feed(passwordHandshake());
    ASSERT_TRUE(eventually([&] { return rig.viewerCounts().size() == 2; }));
    EXPECT_EQ(rig.server->pending().heldInAll(), 0);
    EXPECT_FALSE(first->deadlineArmed());

    first->viewer()->endInput();
    ASSERT_TRUE(eventually([&] { return rig.viewerCounts().size() == 3; }));
    EXPECT_EQ(rig.viewerCounts(), (std::vector<int>{1, 2, 1}));

    rig.server->stop();
    EXPECT_EQ(rig.server->viewerCount(), 0);
    // The old generation's viewer leaves after the stop: nothing is reported
    // and the count stays at 0.
    EXPECT_TRUE(eventually([&] { return second->cancels() > 0; }));
    EXPECT_EQ(rig.viewerCounts(), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(rig.server->viewerCount(), 0);
}

// The owner hands memory back after connections end, so every end is told,
// a viewer's that got in and one that never got past the handshake alike.
TEST(RfbListener, TellsItsOwnerOfEveryConnectionThatEnds) {
    Rig rig;
    auto ended = std::make_shared<std::atomic<int>>(0);
    rig.server->onConnectionEnded = [ended] { ++*ended; };
    rig.start();
    auto viewer = rig.connect("192.168.1.5");
    viewer->viewer()->feed(passwordHandshake());
    ASSERT_TRUE(eventually([&] { return rig.viewerCounts().size() == 1; }));
    auto stranger = rig.connect("192.168.1.6");
    stranger->viewer()->feed(text("HTTP/1.1 200\n"));
    EXPECT_TRUE(eventually([&] { return *ended == 1; }));
    viewer->viewer()->endInput();
    EXPECT_TRUE(eventually([&] { return *ended == 2; }));
    rig.server->stop();
}

TEST(RfbListener, StopEndsAHandshakeUnderWayAndEveryLaterConnection) {
    Rig rig;
    rig.start();
    auto connection = rig.connect("192.168.1.5");
    connection->viewer()->feed(text("RFB 003.008\n"));
    ASSERT_TRUE(sent(*connection, 2));

    rig.server->stop();
    EXPECT_GE(connection->cancels(), 1);
    EXPECT_TRUE(eventually([&] { return rig.server->pending().heldInAll() == 0; }));
    EXPECT_TRUE(eventually([&] { return !connection->deadlineArmed(); }));
    rig.server->stop();

    // A connection that the listener hands over after the stop is ended at once.
    auto late = rig.connect("192.168.1.6");
    EXPECT_GE(late->cancels(), 1);
    EXPECT_EQ(rig.server->pending().heldInAll(), 0);
    EXPECT_EQ(rig.viewerCounts(), std::vector<int>{});
}

TEST(RfbListener, AsksTheAdmissionCheckBeforeTheSecurityOffer) {
    auto other = std::make_shared<PasswordAuthenticator>("another");
    const ServedDesktop shown{
        std::make_shared<TestSupport::CountingFrameSource>(TestSupport::patternFrame(4, 2))};
    struct Case {
        const char* name;
        ViewerAdmission answer;
        Bytes offer;
    };
    const Case cases[] = {
        {"its own password", {ViewerAdmission::Authenticate{other, shown}}, {1, 2}},
        {"no password", {ViewerAdmission::Authenticate{nullptr, shown}}, {1, 1}},
        {"refused",
         {ViewerAdmission::Refuse{"No password is set."}},
         ServerMessages::refusal("No password is set.", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> asked{0};
        Rig rig([&](RfbListener::Setup& setup) {
            setup.admission = [&] {
                ++asked;
                return c.answer;
            };
        });
        rig.start();
        auto local = rig.connect("192.168.1.5");
        local->viewer()->feed(text("RFB 003.008\n"));
        ASSERT_TRUE(sent(*local, 2));
        EXPECT_EQ(local->viewer()->writes()[1], c.offer);
        auto outsider = rig.connect("203.0.113.5");
        outsider->viewer()->feed(text("RFB 003.008\n"));
        ASSERT_TRUE(sent(*outsider, 2));
        EXPECT_EQ(asked.load(), 1); // never for a viewer that is refused anyway
        rig.server->stop();
    }
}

// A listener serves each viewer what its admission names and has no
// picture of its own: a refused viewer, local or from outside, still reads
// why, and a viewer admitted with no desktop is let go without a word.
// Without an admission there is no listener.
TEST(RfbListener, WithoutADesktopOfItsOwnServesOnlyWhatTheAdmissionNames) {
    const std::string locked = "The desktop is locked.";
    struct Case {
        const char* name;
        const char* address;
        ViewerAdmission answer;
        std::optional<Bytes> reply; // none: let go without a word
    };
    const Case cases[] = {
        {"refused by its admission",
         "192.168.1.5",
         {ViewerAdmission::Refuse{locked}},
         ServerMessages::refusal(locked, 8)},
        {"from outside",
         "203.0.113.5",
         {ViewerAdmission::Refuse{locked}},
         ServerMessages::refusal(RfbListener::outsideRefusal(AddressPolicy::localNetworkOnly()), 8)},
        {"admitted with no desktop", "192.168.1.5", {ViewerAdmission::Authenticate{nullptr}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig([&](RfbListener::Setup& setup) { setup.admission = [answer = c.answer] { return answer; }; });
        rig.start();
        auto viewer = rig.connect(c.address);
        viewer->viewer()->feed(text("RFB 003.008\n"));
        if (c.reply) {
            ASSERT_TRUE(sent(*viewer, 2));
            EXPECT_EQ(viewer->viewer()->writes()[1], *c.reply);
        } else {
            EXPECT_TRUE(eventually([&] { return viewer->cancels() > 0; }));
            EXPECT_TRUE(viewer->viewer()->writes().empty());
        }
        rig.server->stop();
    }
    EXPECT_THROW(Rig([](RfbListener::Setup& setup) { setup.admission = {}; }), std::invalid_argument);
}

// The owner's desktop of the moment, all of it: another size, and input of
// its own or none at all (view-only), never the rig's usual one.
TEST(RfbListener, ServesAViewerTheDesktopItsAdmissionNames) {
    using TestSupport::InputEvent;
    struct Case {
        const char* name;
        bool withInput;
        std::vector<InputEvent> keysGot;
    };
    const Case cases[] = {
        {"with input of its own", true, {InputEvent::key(0x61, true)}},
        {"view-only", false, {}},
    };
    for (const auto& c : cases) {
        auto keys = std::make_shared<TestSupport::RecordingInputSink>();
        const ServedDesktop desktop{
            std::make_shared<TestSupport::CountingFrameSource>(TestSupport::patternFrame(6, 3)),
            c.withInput ? keys : nullptr};
        Rig rig([&](RfbListener::Setup& setup) {
            setup.admission = [desktop] {
                return ViewerAdmission{ViewerAdmission::Authenticate{
                    std::make_shared<PasswordAuthenticator>(password), desktop}};
            };
        });
        rig.start();
        auto connection = rig.connect("192.168.1.5");
        Bytes viewer = passwordHandshake();
        // A key, then a request for the whole picture: once the update is
        // sent, the key has gone where it goes.
        const Bytes keyEvent{4, 1, 0, 0, 0, 0, 0, 0x61};
        const Bytes wholePicture{3, 0, 0, 0, 0, 0, 0, 6, 0, 3};
        viewer.insert(viewer.end(), keyEvent.begin(), keyEvent.end());
        viewer.insert(viewer.end(), wholePicture.begin(), wholePicture.end());
        connection->viewer()->feed(viewer);
        // Version, security types, challenge, SecurityResult, ServerInit, the update.
        ASSERT_TRUE(sent(*connection, 6)) << c.name;
        const Bytes serverInit = connection->viewer()->writes()[4];
        ASSERT_GE(serverInit.size(), 4u);
        EXPECT_EQ(serverInit[1], 6) << c.name;
        EXPECT_EQ(serverInit[3], 3) << c.name;
        EXPECT_EQ(keys->events(), c.keysGot) << c.name;
        EXPECT_TRUE(rig.input->events().empty()) << c.name; // the rig's usual input got nothing
        rig.server->stop();
    }
}

TEST(RfbListener, APasswordProvidersAnswerStandsForItsAdmission) {
    auto authenticator = std::make_shared<PasswordAuthenticator>(password);
    EXPECT_EQ(ViewerAdmission::from({ViewerPassword::VNCAuthentication{authenticator}}),
              (ViewerAdmission{ViewerAdmission::Authenticate{authenticator}}));
    EXPECT_EQ(ViewerAdmission::from({ViewerPassword::Open{}}),
              (ViewerAdmission{ViewerAdmission::Authenticate{}}));
    EXPECT_EQ(ViewerAdmission::from({ViewerPassword::Refused{}}),
              (ViewerAdmission{ViewerAdmission::Refuse{ViewerPassword::viewerReason}}));
    EXPECT_EQ(ViewerAdmission::from({ViewerPassword::NotSet{}}),
              (ViewerAdmission{ViewerAdmission::Refuse{ViewerPassword::notSetViewerReason}}));
}

TEST(RfbListener, AConnectionForAServerThatIsGoneIsEnded) {
    Rig rig;
    rig.start();
    rig.server.reset();
    auto connection = rig.connect("192.168.1.5");
    EXPECT_EQ(connection->cancels(), 1);
    EXPECT_EQ(connection->viewer()->writes(), std::vector<Bytes>{});
}
