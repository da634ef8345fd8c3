/*
 * Checks how the login sessions are read from logind over the bus. A test fills a FakeDesktop,
 * ask() serves it on the fixture's private bus and returns what logindSessions() makes of it, and
 * the result is compared with a Logind value that holds either the sessions or the reason why
 * there are none to give. The last test uses no bus and points to an address where nothing
 * listens.
 */
#include "system/LogindSessions.h"

#include "FakeDesktopBus.h"
#include "PrivateBus.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace quenmire::system;
using namespace quenmire::desktop;
using LinuxDesktopSession::Logind;
using LinuxDesktopSession::Session;
using LinuxTests::FakeDesktop;
using LinuxTests::FakeDesktopBus;
using LinuxTests::PrivateBus;

namespace quenmire::system::LinuxDesktopSession {

// Failures print every field of every session, or the reason.
void PrintTo(const Logind& logind, std::ostream* out) {
    // GoogleTest finds a PrintTo by argument-dependent lookup, so it has to live in the namespace
    // of the type it prints.
    if (const auto* answered = std::get_if<Logind::Sessions>(&logind.value)) {
        *out << "sessions(";
        for (const Session& each : answered->sessions)
            *out << "[" << each.path << " " << each.id << " " << each.uid << " " << each.seat << " "
                 << each.type << " " << each.display << " " << each.state << "]";
        *out << ")";
    } else {
        *out << logind.description();
    }
}

} // namespace quenmire::system::LinuxDesktopSession

namespace {

// Logind escapes an identifier into its object path: "2" is "_32".
Session session(const std::string& id, const std::string& pathName, std::uint32_t uid,
                const std::string& seat, const std::string& type, const std::string& display,
                const std::string& state) {
    // The path name is passed apart from the identifier because the two can differ: session "2"
    // has a path ending in "/_32", while "c1" is the same in both.
    return {"/org/freedesktop/login1/session/" + pathName, id, uid, seat, type, display, state};
}

class LogindSessionsTest : public ::testing::Test {
  protected:
    // Asks the fake logind that serves `desktop` on the private bus.
    Logind ask(const FakeDesktop& desktop) {
        // Served before the question is asked and until this function returns, so each call of
        // ask() meets just the desktop it was given.
        FakeDesktopBus served(bus.address(), std::make_shared<const FakeDesktop>(desktop));
        return logindSessions([address = bus.address()] { return SdBus::at(address); });
    }

    PrivateBus bus;
};

} // namespace

TEST_F(LogindSessionsTest, GivesEverySessionWithItsPropertiesInLogindsOrder) {
    // The order given here is neither that of the identifiers nor that of the users, so an answer
    // that sorted the sessions would not be equal.
    std::vector<Session> sessions{
        session("c1", "c1", 1000, "seat0", "x11", ":0", "active"),
        session("2", "_32", 1000, "", "wayland", "", "online"),
        session("c3", "c3", 0, "seat0", "tty", "", "closing"),
    };
    FakeDesktop desktop;
    for (const auto& each : sessions)
        desktop.sessions.push_back({each, each.uid == 0 ? "root" : "ada"});

    EXPECT_EQ(ask(desktop), Logind{Logind::Sessions{sessions}});
}

TEST_F(LogindSessionsTest, AnswersWithNoSessionsWhenLogindKnowsNone) {
    // A logind that answers with an empty list gives Sessions, not Unavailable; the two must stay
    // distinct.
    EXPECT_EQ(ask(FakeDesktop{}), Logind{Logind::Sessions{}});
}

TEST_F(LogindSessionsTest, LeavesOutASessionThatEndedAfterTheList) {
    Session kept = session("c1", "c1", 1000, "seat0", "x11", ":0", "active");
    FakeDesktop desktop;
    // The ended session comes first, so the answer has to go on past it instead of stopping or
    // failing as a whole.
    desktop.sessions = {{session("c7", "c7", 1000, "seat0", "x11", ":1", "closing"), "ada", false},
                        {kept, "ada"}};

    EXPECT_EQ(ask(desktop), Logind{Logind::Sessions{{kept}}});
}

TEST_F(LogindSessionsTest, IsUnavailableWhenNoLogindIsOnTheBus) {
    FakeDesktop desktop;
    // With no owner for the name the bus itself answers the call with an error, and its text
    // becomes the end of the reason.
    desktop.logind = false;

    EXPECT_EQ(ask(desktop),
              Logind{Logind::Unavailable{
                  "could not call org.freedesktop.login1.Manager.ListSessions at /org/freedesktop/login1: "
                  "The name org.freedesktop.login1 was not provided by any .service files"}});
}

TEST(LogindSessions, IsUnavailableWhenThereIsNoBus) {
    const std::string nowhere = "unix:path=/nonexistent/quenmire-test-bus";
    EXPECT_EQ(logindSessions([&] { return SdBus::at(nowhere); }),
              Logind{Logind::Unavailable{"could not connect to the bus at " + nowhere +
                                         ": no such file or directory"}});

    // libsystemd takes the system bus address from this variable, so the call without an opener
    // meets the same missing socket. Its reason speaks of the system bus instead of an address.
    TestSupport::ScopedEnvironment noSystemBus("DBUS_SYSTEM_BUS_ADDRESS", nowhere);
    EXPECT_EQ(logindSessions(),
              Logind{Logind::Unavailable{"could not connect to the system bus: no such file or directory"}});
}
