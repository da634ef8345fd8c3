/*
 * Checks how KeepAwake, with LinuxIdleInhibitor behind it, asks logind for an idle inhibitor over
 * a private bus and an X display to suspend its screen saver. The fixture's holder() joins the two
 * and collects the lines they report, so a test starts the services it needs, asks for a hold and
 * compares the returned value and the lines. The last test puts a bus client in logind's place
 * that keeps calls unanswered, and checks that a running host is not blocked by the request still
 * open.
 */
#include "FakeDesktopBus.h"
#include "HostFakes.h"
#include "PrivateBus.h"
#include "XvfbDisplay.h"

#include "sharing/KeepAwake.h"
#include "system/LinuxIdleInhibitor.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <vector>

namespace {

using namespace quenmire::sharing;
using namespace quenmire::system;
using namespace quenmire::x11;
using LinuxTests::FakeDesktop;
using LinuxTests::FakeDesktopBus;
using LinuxTests::PrivateBus;
using LinuxTests::XvfbDisplay;

class LinuxIdleInhibitorTest : public ::testing::Test {
  protected:
    // A holder over logind on the private bus (serving `desktop`) and the
    // X display `display` (none: no display).
    std::unique_ptr<KeepAwake> holder(std::shared_ptr<X11Connection> display) {
        auto power = std::make_shared<LinuxIdleInhibitor>(
            [address = bus.address()] { return SdBus::at(address); }, std::move(display));
        auto made = std::make_unique<KeepAwake>("Quenmire Server is sharing this screen", power);
        // The callback writes into the fixture through `this`, so the holder must not outlive the
        // fixture.
        made->setOnState([this](const std::string& line) { lines.push_back(line); });
        return made;
    }

    PrivateBus bus;
    std::vector<std::string> lines;
};

TEST_F(LinuxIdleInhibitorTest, HoldsAnIdleInhibitorFromLogind) {
    FakeDesktopBus served(bus.address(), std::make_shared<const FakeDesktop>());
    auto power = holder(nullptr);
    EXPECT_TRUE(power->keepSystemAwake(true));
    // Letting go returns false too, so false alone does not mean a failure; the empty list of
    // lines shows that nothing went wrong.
    EXPECT_FALSE(power->keepSystemAwake(false));
    EXPECT_TRUE(lines.empty());
}

TEST_F(LinuxIdleInhibitorTest, FailsSoftlyWithoutLogindOrDisplay) {
    FakeDesktop noLogind;
    // Nobody owns logind's name then, and the bus answers the call with ServiceUnknown. The second
    // request fails for a reason of its own, the null display.
    noLogind.logind = false;
    FakeDesktopBus served(bus.address(), std::make_shared<const FakeDesktop>(noLogind));
    auto power = holder(nullptr);
    EXPECT_FALSE(power->keepSystemAwake(true));
    EXPECT_FALSE(power->keepDisplayOn(true));
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "could not create the logind idle inhibitor (org.freedesktop.DBus.Error.ServiceUnknown)",
                  "could not create the X screen saver suspension (no X display to keep lit)"}));
}

TEST_F(LinuxIdleInhibitorTest, HoldsTheScreenSaverOff) {
    XvfbDisplay xvfb;
    auto power = holder(X11Connection::open(xvfb.name(), xvfb.authority()));
    EXPECT_TRUE(power->keepDisplayOn(true));
    EXPECT_FALSE(power->keepDisplayOn(false));
    EXPECT_TRUE(power->keepDisplayOn(true));
    // The holder goes while the screen saver is still held off. The lines are read afterwards, so
    // a complaint made while it is torn down would count.
    power.reset();
    EXPECT_TRUE(lines.empty());
}

// Owns logind's name on the private bus and holds every call it is sent,
// unanswered, until the test answers it. Used by the test's thread.
class SilentLogind {
  public:
    explicit SilentLogind(const std::string& address) : bus_(SdBus::at(address)) {
        // The filter is in place before the name is taken, so a call sent to the name cannot slip
        // past it. With a null slot it lives as long as the connection.
        sd_bus_add_filter(bus_.get(), nullptr, &SilentLogind::hold, this);
        if (sd_bus_request_name(bus_.get(), "org.freedesktop.login1", 0) < 0)
            ADD_FAILURE() << "could not own logind's name";
    }
    ~SilentLogind() {
        for (sd_bus_message* call : held_)
            sd_bus_message_unref(call);
    }
    // Reads what has arrived; true once a call of `member` is held.
    bool holds(const std::string& member) {
        // A result above 0 means that something was processed and more may be waiting, so this
        // drains what has arrived without blocking.
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
        for (sd_bus_message* call : held_)
            if (member == sd_bus_message_get_member(call)) return true;
        return false;
    }
    // Answers every held call with an error.
    void refuse() {
        for (sd_bus_message* call : held_)
            sd_bus_reply_method_errorf(call, "org.freedesktop.DBus.Error.Failed", "refused by the test");
        // Replies may still sit in the connection's queue, and the test does not process this bus
        // again after refusing, so they are pushed out here.
        sd_bus_flush(bus_.get());
    }

  private:
    static int hold(sd_bus_message* message, void* self, sd_bus_error*) {
        std::uint8_t type = 0;
        // Returning 0 leaves signals and replies to the normal handling of sd-bus.
        if (sd_bus_message_get_type(message, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
        // The message is only lent to the callback; the reference taken here keeps it until the
        // destructor gives it back.
        static_cast<SilentLogind*>(self)->held_.push_back(sd_bus_message_ref(message));
        // A positive result marks the call as handled. With 0, sd-bus would go on and answer it
        // with an error of its own, and the caller would not be left waiting.
        return 1;
    }

    SdBus bus_;
    std::vector<sd_bus_message*> held_;
};

TEST_F(LinuxIdleInhibitorTest, ALogindThatDoesNotAnswerHoldsUpNeitherTheHostNorItsStatus) {
    SilentLogind logind(bus.address());
    TestSupport::HostRig rig({}, [&](TestSupport::TestParts& parts) {
        parts.inhibitor = std::make_shared<LinuxIdleInhibitor>(
            [address = bus.address()] { return SdBus::at(address); }, nullptr);
        parts.inhibitionsOnTheirOwnQueue = true;
        parts.binds = {TestSupport::listening()};
    });
    rig.host->setPassword("secret");
    EXPECT_EQ(rig.start(), "ok");
    // Each try of holds() also reads the bus, so the waiting itself is what brings the call in.
    ASSERT_TRUE(TestSupport::eventually([&] { return logind.holds("Inhibit"); }));
    // The idle inhibitor is still being asked for: the share runs, viewers
    // come and go, and the status is read all the same.
    rig.parts->listener(1)->viewers(1);
    EXPECT_EQ(rig.host->currentStatus().viewers, 1);
    rig.host->stop();
    EXPECT_FALSE(rig.host->currentStatus().sharing);
    // The call is still unanswered, so the failure must not be in the log yet; the same line is
    // expected once refuse() has replied.
    EXPECT_FALSE(
        rig.logs->has("could not create the logind idle inhibitor (org.freedesktop.DBus.Error.Failed)"));

    logind.refuse();
    EXPECT_TRUE(TestSupport::eventually([&] {
        return rig.logs->has(
            "could not create the logind idle inhibitor (org.freedesktop.DBus.Error.Failed)");
    }));
}

} // namespace
