/*
 * Runs a SharingHost on loopback sockets and connects test viewers to it, to see which password
 * lets them in and what they are then shown. LoopbackHost joins the host to a fixed picture and
 * collects its log lines, which the test watches to learn when a change has taken effect. The
 * password is set before the start, and viewers come once a port is bound. The second test takes a
 * receiver and a listener straight from the parts and stops them before starting them.
 */
#include "sharing/SharingHost.h"

#include "network/FileTransferServer.h"
#include "network/LinuxDropFolder.h"
#include "sharing/HostScreen.h"
#include "sharing/SharingParts.h"
#include "support/SerialQueue.h"

#include "CountingFrameSource.h"
#include "Eventually.h"
#include "FixedAdmission.h"
#include "ScriptedInhibitor.h"
#include "TestFrames.h"
#include "VNCViewer.h"

#include <gtest/gtest.h>

using namespace quenmire::sharing;
using namespace quenmire::network;
using namespace quenmire::rfb;
using namespace quenmire::support;

namespace quenmire::sharing {
namespace {

using TestSupport::eventually;
using TestSupport::Lines;
using TestSupport::VNCViewer;

// A screen that shows every viewer one picture.
class PictureScreen final : public HostScreen {
  public:
    explicit PictureScreen(const FrameBuffer& frame)
        : served_{std::make_shared<TestSupport::CountingFrameSource>(frame)} {}
    Offer offer() const override { return served_; }

  private:
    const ServedDesktop served_;
};

std::shared_ptr<AuthThrottle> throttle() {
    return std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard);
}

// The host over its production parts, on loopback ports of the system's
// choosing, without advertising.
struct LoopbackHost {
    LoopbackHost() {
        SharingHost::Settings settings;
        settings.serviceName = "loopback host";
        settings.port = 0;
        settings.advertise = false;
        settings.fileTransferPort = 0;
        settings.throttle = throttle();
        settings.chooseDropFolder = [] {
            return quenmire::network::LinuxDropFolder{std::nullopt, {}, "no drops here", std::nullopt};
        };
        host = SharingHost::make(std::move(settings), parts);
        // The callback holds its own share of the log and nothing of the rig. It is set before the
        // start, so that the first lines of a run are caught too.
        host->onLog = [logs = logs](const std::string& line) { logs->add(line); };
    }
    // Stops the host while the parts and the log still exist, also when a failed ASSERT leaves the
    // test early.
    ~LoopbackHost() { host->stop(); }

    // Must stay above parts, whose initialiser copies it into the screen factory.
    const rfb::FrameBuffer frame = TestSupport::patternFrame(64, 48);
    std::shared_ptr<SharingParts> parts = std::make_shared<SharingParts>(
        std::make_shared<TestSupport::ScriptedInhibitor>(),
        [frame = frame](const std::string&) { return std::make_shared<PictureScreen>(frame); });
    std::shared_ptr<Lines> logs = std::make_shared<Lines>();
    std::shared_ptr<SharingHost> host;
};

TEST(SharingHostLoopback, AdmitsViewersOnlyWithTheCurrentPassword) {
    LoopbackHost rig;
    const auto& frame = rig.frame;
    rig.host->setPassword("old");
    rig.host->start();
    ASSERT_TRUE(rig.host->boundPort());
    EXPECT_TRUE(rig.host->fileTransferBoundPort());

    VNCViewer earlier(*rig.host->boundPort(), "old");
    ASSERT_TRUE(earlier.connect());
    EXPECT_TRUE(earlier.request(false) && earlier.serveUntil([&] { return earlier.shows(frame); }));

    rig.host->setPassword("new");
    // The start logged this line once, so a count of 2 means the host has taken up the new
    // password. Without the wait, the checks below could meet it mid-change.
    ASSERT_TRUE(eventually([&] { return rig.logs->count("password protected") == 2; }));
    // The viewer that came in under the old password is let go.
    EXPECT_TRUE(earlier.seesTheEnd());
    // Read again, because with port 0 a listener started anew may get another number.
    const auto port = rig.host->boundPort();
    ASSERT_TRUE(port);
    VNCViewer stale(*port, "old");
    EXPECT_FALSE(stale.connect());
    // Shows that the port does answer, so the refusal above is down to the password.
    VNCViewer current(*port, "new");
    ASSERT_TRUE(current.connect());
    EXPECT_TRUE(current.request(false) && current.serveUntil([&] { return current.shows(frame); }));
}

TEST(SharingHostLoopback, APartStoppedBeforeItStartsNeverListens) {
    SharingParts parts(std::make_shared<TestSupport::ScriptedInhibitor>());
    FileTransferServer::Setup drop;
    drop.throttle = throttle();
    drop.refusingEveryDrop = "no drops here";
    auto receiver = parts.makeReceiver(std::move(drop));
    receiver->stop();
    receiver->start(0);
    EXPECT_EQ(receiver->boundPort(), std::nullopt);

    RfbListener::Setup share;
    share.admission = TestSupport::fixedAdmission(
        nullptr, {std::make_shared<TestSupport::CountingFrameSource>(TestSupport::patternFrame(4, 4))});
    share.throttle = throttle();
    auto listener = parts.makeListener(std::move(share));
    listener->stop();
    // The receiver's late start passes quietly, but a stopped listener throws.
    EXPECT_THROW(listener->start(0, std::make_shared<quenmire::support::SerialQueue>("test listener")),
                 std::logic_error);
    EXPECT_EQ(listener->boundPort(), std::nullopt);
}

} // namespace
} // namespace quenmire::sharing
