/*
 * Builds hosts through MainScreenHost::factory over scripted parts and checks what a start tells
 * its `done`, that a stop during the start silences it, and that the chosen drop folder reaches
 * the receiver. A start can end on another thread, so each test shares its Endings with the
 * callback through a shared_ptr and polls with eventually before it compares anything.
 */
#include "tray/MainScreenHost.h"

#include "HostFakes.h"

#include <gtest/gtest.h>

using namespace quenmire::tray;

namespace {

using quenmire::sharing::SharingHost;
using quenmire::tray::HostRequest;
using quenmire::tray::MainScreenHost;
using quenmire::tray::SharingHostControl;

// How the starts of one host ended, as their `done` told it. Any thread.
struct Endings {
    // Guards `told`, which a host's thread may append to while the test is polling it.
    std::mutex lock;
    std::vector<std::string> told;

    // A success is kept as "ok", so an empty list can only mean that no start has told its ending
    // yet.
    void add(const std::optional<SharingHost::Failure>& failure) {
        std::lock_guard guard(lock);
        told.push_back(failure ? failure->description() : "ok");
    }
    // Returns a copy made under the lock, so the caller can compare it while another ending
    // arrives.
    std::vector<std::string> all() {
        std::lock_guard guard(lock);
        return told;
    }
};

using quenmire::network::LinuxDropFolder;

// The values are, in order, the folder, the notes, the refusal and the home. A folder that can be
// used goes with no refusal.
const LinuxDropFolder germanDesktop{"/home/ada/Schreibtisch", {}, std::nullopt, "/home/ada"};

// Each host gets a throttle of its own, so nothing counted for one case carries over to the next.
std::shared_ptr<SharingHostControl> hostOver(const std::shared_ptr<TestSupport::TestParts>& parts,
                                             LinuxDropFolder drop = germanDesktop) {
    HostRequest request;
    request.serviceName = "Quenmire Server (box)";
    request.throttle =
        std::make_shared<quenmire::rfb::AuthThrottle>(quenmire::rfb::AuthThrottle::Policy::standard);
    return MainScreenHost::factory(parts, std::move(drop))(std::move(request));
}

TEST(MainScreenHost, TellsHowEachStartEnded) {
    struct Case {
        const char* name;
        std::vector<TestSupport::BindScript> binds;
        std::optional<std::string> password;
        std::string told;
    };
    TestSupport::BindScript throwing;
    throwing.startThrows = "no sockets left";
    // Three busy binds are scripted for one start, yet just one portInUse(5900) may be told. The
    // case without a password has a listener that would work, so the missing password alone must
    // end it.
    const std::vector<Case> cases{
        {"listening", {TestSupport::listening()}, "secret", "ok"},
        {"no password",
         {TestSupport::listening()},
         std::nullopt,
         SharingHost::Failure::noPassword().description()},
        {"a busy port, three times",
         {TestSupport::busy(), TestSupport::busy(), TestSupport::busy()},
         "secret",
         SharingHost::Failure::portInUse(5900).description()},
        {"a listener that cannot be made",
         {throwing},
         "secret",
         SharingHost::Failure::listenerFailed("no sockets left").description()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = std::make_shared<TestSupport::TestParts>();
        parts->binds.assign(c.binds.begin(), c.binds.end());
        auto endings = std::make_shared<Endings>();
        auto host = hostOver(parts);
        host->setPassword(c.password);

        host->start([endings](const std::optional<SharingHost::Failure>& failure) { endings->add(failure); });

        ASSERT_TRUE(TestSupport::eventually([&] { return !endings->all().empty(); }));
        // Comparing the whole list also fails if the same start has told two endings by now.
        EXPECT_EQ(endings->all(), std::vector<std::string>{c.told});
        EXPECT_EQ(host->serviceName(), "Quenmire Server (box)");
        host->stop();
    }
}

TEST(MainScreenHost, AStartOvertakenByAStopTellsNothing) {
    auto parts = std::make_shared<TestSupport::TestParts>();
    // The stop comes while the listener starts, from the start's own thread.
    auto stopper = std::make_shared<std::weak_ptr<SharingHostControl>>();
    // The script needs the host, and the host needs the parts that hold the script, so the pointer
    // is filled in once the host exists. It is weak because a strong one would keep the host alive
    // past the reset below.
    TestSupport::BindScript stopped = TestSupport::silent();
    stopped.duringStart = [stopper] {
        if (auto host = stopper->lock()) host->stop();
    };
    parts->binds.push_back(stopped);
    auto endings = std::make_shared<Endings>();
    auto host = hostOver(parts);
    *stopper = host;
    host->setPassword("secret");

    host->start([endings](const std::optional<SharingHost::Failure>& failure) { endings->add(failure); });
    // Until the stop has come, the test's hold is what the stop reaches the
    // host through.
    ASSERT_TRUE(TestSupport::eventually([&] { return parts->calls->has("listener 1 stop"); }));
    // Waits for the start under way to return.
    host.reset();

    // The reset has waited for the start, so no ending can still be on its way and an empty list
    // is final.
    EXPECT_EQ(endings->all(), std::vector<std::string>{});
}

TEST(MainScreenHost, DropsLandWhereTheProgramChose) {
    // Its notes were logged as the application began, not again by a host.
    const LinuxDropFolder refusing{
        std::nullopt, {"no home folder"}, "no folder for dropped files", std::nullopt};
    // One drop has a folder and no refusal, the other a refusal and no folder, so both sides of
    // each field are compared.
    for (const auto& drop : {germanDesktop, refusing}) {
        auto parts = std::make_shared<TestSupport::TestParts>();
        parts->binds = {TestSupport::listening()};
        auto endings = std::make_shared<Endings>();
        auto host = hostOver(parts, drop);
        auto lines = std::make_shared<TestSupport::Lines>();
        // Set before the start, so that lines logged while starting are caught too.
        host->setOnLog([lines](const std::string& line) { lines->add(line); });
        host->setPassword("secret");
        host->start([endings](const std::optional<SharingHost::Failure>& failure) { endings->add(failure); });
        ASSERT_TRUE(TestSupport::eventually([&] { return !endings->all().empty(); }));
        ASSERT_TRUE(parts->latestReceiver());
        EXPECT_EQ(parts->latestReceiver()->setup.destination, drop.folder);
        EXPECT_EQ(parts->latestReceiver()->setup.refusingEveryDrop, drop.refusal);
        EXPECT_EQ(parts->latestReceiver()->setup.home, drop.home);
        EXPECT_FALSE(lines->has("no home folder"));
        host->stop();
    }
}

} // namespace
