/*
 * Starts a host control, built through the factory over scripted parts, and checks how the start
 * ends and what setup the drop receiver gets. The scripts go into `parts->binds` before the start,
 * which then takes the password already set. An ending may be told from another thread, so the
 * tests poll for it rather than read it straight after `start`. The callbacks share ownership of
 * the `Endings`, so one that runs late still has a live object to write to.
 */
#include "QuenmireServerApp/MacServerHostControl.h"

#include "HostFakes.h"

#include <gtest/gtest.h>

namespace {

using QuenmireServerApp::HostRequest;
using QuenmireServerApp::MacServerHostControl;
using QuenmireServerApp::SharingHostControl;
using RemoteFramebufferServer::MacServerHost;

// How the starts of one host ended, as their `done` told it. Any thread.
struct Endings {
    // Held for each access to `told`, as a callback may add to it while the test thread polls.
    std::mutex lock;
    std::vector<std::string> told;

    void add(const std::optional<MacServerHost::Failure>& failure) {
        std::lock_guard guard(lock);
        // A start without a failure is kept as "ok", so that both outcomes compare as plain
        // strings in one list.
        told.push_back(failure ? failure->description() : "ok");
    }
    // Returns a copy made under the lock, so the caller can compare it while further endings come
    // in.
    std::vector<std::string> all() {
        std::lock_guard guard(lock);
        return told;
    }
};

std::shared_ptr<SharingHostControl> hostOver(const std::shared_ptr<TestSupport::TestParts>& parts,
                                             MacServerHostControl::DropFolder drop = {}) {
    HostRequest request;
    request.serviceName = "Quenmire Server (box)";
    request.throttle = std::make_shared<RemoteFramebufferServer::AuthThrottle>(
        RemoteFramebufferServer::AuthThrottle::Policy::standard);
    return MacServerHostControl::factory(parts, std::move(drop))(std::move(request));
}

TEST(MacServerHostControl, TellsHowEachStartEnded) {
    struct Case {
        const char* name;
        std::vector<TestSupport::BindScript> binds;
        std::optional<std::string> password;
        std::string told;
    };
    // The text thrown here must come back inside the `listenerFailed` description expected below.
    TestSupport::BindScript throwing;
    throwing.startThrows = "no sockets left";
    // Each case expects exactly one ending: the three busy binds must give a single
    // `portInUse(5900)`, not one failure for each bind.
    const std::vector<Case> cases{
        {"listening", {TestSupport::listening()}, "secret", "ok"},
        {"no password", {TestSupport::listening()}, std::nullopt, MacServerHost::Failure::noPassword().description()},
        {"a busy port, three times",
         {TestSupport::busy(), TestSupport::busy(), TestSupport::busy()},
         "secret",
         MacServerHost::Failure::portInUse(5900).description()},
        {"a listener that cannot be made", {throwing}, "secret",
         MacServerHost::Failure::listenerFailed("no sockets left").description()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = std::make_shared<TestSupport::TestParts>();
        parts->binds.assign(c.binds.begin(), c.binds.end());
        auto endings = std::make_shared<Endings>();
        auto host = hostOver(parts);
        host->setPassword(c.password);

        host->start([endings](const std::optional<MacServerHost::Failure>& failure) { endings->add(failure); });

        ASSERT_TRUE(TestSupport::eventually([&] { return !endings->all().empty(); }));
        // Compares the whole list, so a second ending told by now fails the case as well.
        EXPECT_EQ(endings->all(), std::vector<std::string>{c.told});
        EXPECT_EQ(host->serviceName(), "Quenmire Server (box)");
        host->stop();
    }
}

TEST(MacServerHostControl, AStartOvertakenByAStopTellsNothing) {
    auto parts = std::make_shared<TestSupport::TestParts>();
    // The stop comes while the listener starts, from the start's own thread.
    auto stopper = std::make_shared<std::weak_ptr<SharingHostControl>>();
    TestSupport::BindScript stopped = TestSupport::silent();
    // The pointer is weak because `parts` keeps this script: a strong one would keep the host
    // alive past the reset below. It is filled in once the host exists, before the start.
    stopped.duringStart = [stopper] {
        if (auto host = stopper->lock()) host->stop();
    };
    parts->binds.push_back(stopped);
    auto endings = std::make_shared<Endings>();
    auto host = hostOver(parts);
    *stopper = host;
    host->setPassword("secret");

    host->start([endings](const std::optional<MacServerHost::Failure>& failure) { endings->add(failure); });
    // Until the stop has come, the test's hold is what the stop reaches the
    // host through.
    ASSERT_TRUE(TestSupport::eventually([&] { return parts->calls->has("listener 1 stop"); }));
    // Waits for the start under way to return.
    host.reset();

    // Looked at only after the host is let go, so that an ending told late in the start is not
    // missed.
    EXPECT_EQ(endings->all(), std::vector<std::string>{});
}

TEST(MacServerHostControl, DropsLandWhereTheProgramChose) {
    // One case has a folder and no refusal, the other a refusal and no folder; the receiver must
    // get both values as given, the empty one included.
    for (const auto& drop : {MacServerHostControl::DropFolder{"/home/ada/Schreibtisch", std::nullopt},
                             MacServerHostControl::DropFolder{std::nullopt, "no folder for dropped files"}}) {
        auto parts = std::make_shared<TestSupport::TestParts>();
        parts->binds = {TestSupport::listening()};
        auto endings = std::make_shared<Endings>();
        auto host = hostOver(parts, drop);
        host->setPassword("secret");
        host->start(
            [endings](const std::optional<MacServerHost::Failure>& failure) { endings->add(failure); });
        ASSERT_TRUE(TestSupport::eventually([&] { return !endings->all().empty(); }));
        // Stops the test here when there is no receiver, since the next lines dereference it.
        ASSERT_TRUE(parts->latestReceiver());
        EXPECT_EQ(parts->latestReceiver()->setup.destination, drop.folder);
        EXPECT_EQ(parts->latestReceiver()->setup.refusingEveryDrop, drop.refusal);
        host->stop();
    }
}

} // namespace
