/*
 * Puts several copies of the application on one private bus and checks that they count each other,
 * pass requests to each other and refuse those of another user. The copies claim the same name,
 * and each writes the requests it carries out to one list and its log to another. Requests arrive
 * asynchronously, so the tests wait for an expected line before they check that something else did
 * not happen.
 */
#include "linux/SessionBusCopies.h"

#include "Eventually.h"
#include "LinesAppLog.h"
#include "PrivateBus.h"
#include "linux/BusError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <unistd.h>

namespace {

using LinuxTests::LinesAppLog;
using LinuxTests::PrivateBus;
using RemoteFramebufferServer::SdBus;
using RemoteFramebufferServer::SessionBusCopies;
using TestSupport::eventually;
using TestSupport::Lines;

const std::string name = "com.quenmirelabs.viewer.server";

// One copy of the application on the test's bus, with the requests it
// received written as lines.
struct Copy {
    // The connector captures the address by value, so it does not depend on the bus reference
    // after construction. The user is the one whose requests this copy accepts, by default the
    // user running the test.
    Copy(const PrivateBus& bus, std::uint32_t user = geteuid())
        : copies(std::make_unique<SessionBusCopies>([address = bus.address()] { return SdBus::at(address); },
                                                    name, log, user)) {
        copies->observe([asked = asked] { asked->add("handOver"); },
                        [asked = asked] { asked->add("showPanel"); });
    }

    // Members are initialised in this order, and the constructor passes log to copies, so log has
    // to stay above it. Being last, copies is also destroyed first.
    std::shared_ptr<LinesAppLog> log = std::make_shared<LinesAppLog>();
    std::shared_ptr<Lines> asked = std::make_shared<Lines>();
    std::unique_ptr<SessionBusCopies> copies;
};

TEST(SessionBusCopies, CountsTheOtherCopiesInTheNamesQueue) {
    PrivateBus bus;
    Copy first(bus);
    EXPECT_EQ(first.copies->otherCopies(), 0);
    Copy second(bus);
    // Held by pointer so that it can leave the bus in the middle of the test.
    auto third = std::make_unique<Copy>(bus);
    EXPECT_EQ(first.copies->otherCopies(), 2);
    EXPECT_EQ(second.copies->otherCopies(), 2);
    EXPECT_EQ(third->copies->otherCopies(), 2);
    // The owner going leaves the queued copies to count each other.
    third.reset();
    EXPECT_EQ(first.copies->otherCopies(), 1);
    EXPECT_EQ(second.copies->otherCopies(), 1);
}

TEST(SessionBusCopies, CarriesEachRequestToEveryOtherCopy) {
    PrivateBus bus;
    Copy owner(bus);
    Copy queued(bus);
    Copy asking(bus);
    asking.copies->postHandOver();
    asking.copies->postShowPanel();
    for (const Copy* other : {&owner, &queued})
        EXPECT_TRUE(eventually([&] {
            return other->asked->all() == std::vector<std::string>{"handOver", "showPanel"};
        }));
    // Checked after both other copies have received the requests, so an echo to the sender has had
    // time to show.
    EXPECT_TRUE(asking.asked->all().empty());
    EXPECT_TRUE(owner.log->lines->all().empty());
}

TEST(SessionBusCopies, RefusesARequestFromAnotherUser) {
    PrivateBus bus;
    // Only the expected user differs: with an effective user 1000, this copy expects 1001 and so
    // refuses the request that 1000 sends.
    const std::uint32_t someoneElse = geteuid() + 1;
    Copy other(bus, someoneElse);
    Copy asking(bus);
    asking.copies->postHandOver();
    // The line is written before a request would be carried out, so once
    // it is there nothing more comes of the request.
    ASSERT_TRUE(
        eventually([&] { return other.log->lines->count("refused the handOver request of :") == 1; }));
    EXPECT_TRUE(other.asked->all().empty());
    EXPECT_NE(other.log->lines->all().front().find(": it runs as user " + std::to_string(geteuid()) +
                                                   ", not as user " + std::to_string(someoneElse)),
              std::string::npos);
}

TEST(SessionBusCopies, FailsClearlyWithoutABus) {
    try {
        SessionBusCopies copies([] { return SdBus::at("unix:path=/nonexistent/bus"); }, name,
                                std::make_shared<LinesAppLog>(), geteuid());
        // Reached only if the constructor does not throw.
        FAIL() << "a copy came up without a bus";
    } catch (const RemoteFramebufferServer::BusError& error) {
        EXPECT_EQ(error.description(),
                  "could not connect to the bus at unix:path=/nonexistent/bus: no such file "
                  "or directory");
    }
}

} // namespace
