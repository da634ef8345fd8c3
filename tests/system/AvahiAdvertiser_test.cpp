/*
 * Checks that a server is announced on the local network through the Avahi daemon, and that its
 * owner hears when it is not. The tests named AvahiAdvertiser need no daemon: they point the
 * system bus at nothing or at a private bus, or only shorten names. Those named AvahiAdvertising
 * need one running, and ask avahi-browse what other machines would see, rather than trust the
 * advertiser's own word. The advertiser reports from other threads through callbacks, so the tests
 * gather lines and events and wait for them with eventually.
 */
#include "system/AvahiAdvertiser.h"

#include "network/RfbListener.h"
#include "rfb/PasswordAuthenticator.h"
#include "support/SerialQueue.h"

#include "CountingFrameSource.h"
#include "Eventually.h"
#include "FixedAdmission.h"
#include "OutsideProgram.h"
#include "PrivateBus.h"
#include "ScopedEnvironment.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace quenmire::support;
using namespace quenmire::rfb;
using namespace quenmire::network;
using namespace quenmire::system;
using TestSupport::eventually;
using TestSupport::ScopedEnvironment;

namespace {

// avahi-browse's parseable lines write some bytes as a backslash and three
// decimal digits ("\032" for a space).
std::string unescape(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs three characters after the backslash, and the bound still admits one at
        // the very end of the text. A backslash not followed by a digit is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            // stoi reads base ten despite the leading zero, so "032" gives 32, a space. Bytes of a
            // UTF-8 character are put back one by one this way.
            plain += static_cast<char>(std::stoi(text.substr(i + 1, 3)));
            // Skips the three digits; the loop's own step passes the backslash.
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// The resolved "_rfb._tcp" services as avahi-browse reports them: one line
// each, fields split at ';' and unescaped.
std::vector<std::vector<std::string>> browse() {
    std::vector<std::vector<std::string>> services;
    // With -r the services are resolved, with -p the lines are parseable, and with -t the program
    // ends once it has listed what is there, instead of waiting for more. Without -t this call
    // would not return.
    std::istringstream lines(TestSupport::runShell("avahi-browse -rpt _rfb._tcp 2>/dev/null").output);
    for (std::string text; std::getline(lines, text);) {
        // Lines that start with = carry a resolved service; the others only announce that one came
        // or went and have no port or TXT field.
        if (!text.starts_with("=")) continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Splits before unescaping, so that a ';' written as an escape inside a name does not
        // count as a separator.
        for (std::size_t end; (end = text.find(';', start)) != std::string::npos; start = end + 1)
            fields.push_back(unescape(text.substr(start, end - start)));
        // No ';' follows the last field, so the loop leaves it over; here that is the TXT field.
        fields.push_back(unescape(text.substr(start)));
        services.push_back(fields);
    }
    return services;
}

// The browsed service named `name`: its port and TXT field.
std::optional<std::pair<std::string, std::string>> browsed(const std::string& name) {
    for (const auto& fields : browse()) {
        // Field 3 is the instance name, 8 the port and 9 the TXT data, hence at least ten fields.
        // The same service can be listed once for each interface and protocol; the first match is
        // enough.
        if (fields.size() >= 10 && fields[3] == name) return std::make_pair(fields[8], fields[9]);
    }
    return std::nullopt;
}

// Waits, browsing again and again, until `condition` holds of what is seen.
bool browsedUntil(const std::function<bool()>& condition) {
    // Gives up after 40 tries. There is no pause between them: the time each run of avahi-browse
    // takes sets the pace.
    for (int i = 0; i < 40; ++i) {
        if (condition()) return true;
    }
    return false;
}

} // namespace

TEST(AvahiAdvertiser, SaysOnceThatNoDaemonRunsAndCarriesOn) {
    // Set before the advertiser exists, so that its first attempt already finds no bus.
    ScopedEnvironment noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quenmire-test-bus");
    TestSupport::Lines log;
    {
        // The log stands outside this block because the advertiser's callback writes to it and
        // must not outlive it.
        AvahiAdvertiser advertiser([&](const std::string& line) { log.add(line); });
        advertiser.advertise(
            {.name = "Quenmire Server (nobody)", .type = "_rfb._tcp", .port = 5900, .txtRecord = {}}, {}, {});
        // Withdrawing and advertising again meets the same failure a second time, which must not
        // add a second line.
        advertiser.withdraw();
        advertiser.advertise(
            {.name = "Quenmire Server (nobody)", .type = "_rfb._tcp", .port = 5900, .txtRecord = {}}, {}, {});
        EXPECT_EQ(advertiser.advertisedName(), std::nullopt);
    }
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_TRUE(log.all()[0].starts_with("not advertised on the local network: "));
    EXPECT_TRUE(log.all()[0].ends_with("; viewers can still connect by address"));
}

// With no DNS-SD daemon to be had the listener is ready, yet its owner
// hears that it cannot be found on the network, and why.
TEST(AvahiAdvertiser, AListenerWithNoDaemonIsReportedAsNotVisible) {
    // A bus that can be reached but has no Avahi on it, so the failure comes a step later than
    // with no bus at all.
    LinuxTests::PrivateBus systemBusWithoutAvahi;
    struct Case {
        std::string name;
        std::string systemBus;
        std::string reason;
    };
    // Reasons are compared by their beginning. The first stops at the bracket, since what follows
    // is the bus library's own wording.
    const std::vector<Case> cases{
        {"no system bus", "unix:path=/nonexistent/quenmire-test-bus", "could not reach the Avahi daemon ("},
        {"no daemon on the system bus", systemBusWithoutAvahi.address(),
         "could not reach the Avahi daemon (Daemon not running)"},
    };
    // Shared with the listener's queue, which reports on a thread of its own.
    struct Heard {
        std::mutex lock;
        std::vector<ListenerEvent> events;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Before the advertiser starts its thread.
        ScopedEnvironment bus("DBUS_SYSTEM_BUS_ADDRESS", c.systemBus);
        // Held by the callback as well as by the test, so the events stay valid for as long as the
        // listener may still report.
        auto heard = std::make_shared<Heard>();
        RfbListener::Setup setup;
        setup.admission = TestSupport::fixedAdmission(
            std::make_shared<PasswordAuthenticator>("secret"),
            {std::make_shared<TestSupport::CountingFrameSource>(TestSupport::patternFrame(8, 8))});
        setup.serviceName = "Quenmire Server (unseen)";
        setup.advertise = true;
        setup.advertiser = std::make_shared<AvahiAdvertiser>([](const std::string&) {});
        setup.throttle = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard);
        auto server = RfbListener::make(std::move(setup));
        // Set before start, so that the first event is not lost.
        server->onListenerEvent = [heard](const ListenerEvent& event) {
            std::lock_guard guard(heard->lock);
            heard->events.push_back(event);
        };
        // Returns a copy made under the lock, which the checks can then read while the listener
        // goes on reporting.
        auto events = [heard] {
            std::lock_guard guard(heard->lock);
            return heard->events;
        };
        // Port 0 lets the system pick a free one; boundPort tells which.
        server->start(0, std::make_shared<quenmire::support::SerialQueue>("listener"));
        // Stops the test here if fewer than two events came, because both are read by index below.
        ASSERT_TRUE(eventually([&] { return events().size() >= 2; }))
            << testing::PrintToString(events().size());
        const auto seen = events();
        ASSERT_TRUE(server->boundPort());
        // Listening comes first: a missing daemon does not keep the listener from accepting
        // connections.
        EXPECT_EQ(seen[0], ListenerEvent::listening(*server->boundPort()));
        // get_if gives null when the second event is of another kind, so that is checked before
        // the reason is read.
        const auto* waiting = std::get_if<ListenerEvent::Waiting>(&seen[1].value);
        ASSERT_NE(waiting, nullptr) << seen[1].description();
        EXPECT_TRUE(waiting->reason.starts_with(c.reason)) << waiting->reason;
        server->stop();
    }
}

TEST(AvahiAdvertising, ShowsTheListenerWithItsPlatformUntilItStops) {
    TestSupport::Lines log;
    auto advertiser = std::make_shared<AvahiAdvertiser>([&](const std::string& line) { log.add(line); });
    RfbListener::Setup setup;
    setup.admission = TestSupport::fixedAdmission(
        std::make_shared<PasswordAuthenticator>("secret"),
        {std::make_shared<TestSupport::CountingFrameSource>(TestSupport::patternFrame(8, 8))});
    setup.serviceName = "Quenmire Server (private test)";
    setup.advertise = true;
    setup.advertiser = advertiser;
    setup.throttle = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard);
    auto server = RfbListener::make(std::move(setup));
    server->onState = [&](const std::string& line) { log.add(line); };
    auto queue = std::make_shared<quenmire::support::SerialQueue>("listener");
    server->start(0, queue);
    // The listener starts on its queue, so the port is known only a little later and has to be
    // waited for before it is read.
    ASSERT_TRUE(eventually([&] { return server->boundPort().has_value(); }));
    std::string port = std::to_string(*server->boundPort());
    EXPECT_TRUE(eventually(
        [&] { return log.has("advertising \"Quenmire Server (private test)\" on _rfb._tcp:" + port); }));

    std::optional<std::pair<std::string, std::string>> seen;
    // The condition also keeps what was found, for the checks on the port and the TXT data below.
    EXPECT_TRUE(browsedUntil([&] { return (seen = browsed("Quenmire Server (private test)")).has_value(); }));
    if (seen) {
        EXPECT_EQ(seen->first, port);
        // avahi-browse puts each TXT string in double quotes, so the quotes belong to the expected
        // text.
        EXPECT_EQ(seen->second, "\"platform=linux\"");
    }

    server->stop();
    // Stopping the listener must also take its name off the network, which others may notice only
    // after a moment.
    EXPECT_TRUE(browsedUntil([&] { return !browsed("Quenmire Server (private test)"); }));
}

TEST(AvahiAdvertising, TakesAnAlternativeNameWhenTheNameIsTaken) {
    TestSupport::Lines log;
    AvahiAdvertiser first([](const std::string&) {});
    AvahiAdvertiser second([&](const std::string& line) { log.add(line); });
    ServiceAdvertiser::Service service{
        .name = "Quenmire Server (twice)",
        .type = "_rfb._tcp",
        .port = 5900,
        .txtRecord = quenmire::viewer::ServerPlatform(quenmire::viewer::ServerPlatform::linuxOS).txtRecord()};
    first.advertise(service, {}, {});
    // The first must hold the name before the second asks for it; otherwise either of them could
    // end up with the #2.
    ASSERT_TRUE(eventually([&] { return first.advertisedName() == "Quenmire Server (twice)"; }));
    service.port = 5901;
    second.advertise(service, {}, {});
    EXPECT_TRUE(eventually([&] { return second.advertisedName() == "Quenmire Server (twice) #2"; }));
    EXPECT_TRUE(
        log.has("another service on the local network is called \"Quenmire Server (twice)\"; advertising "
                "as \"Quenmire Server (twice) #2\""));
    // Asks the network too, since the new name must be the one others see and not just the one the
    // advertiser reports.
    EXPECT_TRUE(browsedUntil([&] { return browsed("Quenmire Server (twice) #2").has_value(); }));
}

// DNS-SD carries at most 63 bytes of an instance name: a longer one is cut
// between characters, never inside one.
TEST(AvahiAdvertiser, CutsANameToWhatDNSSDCarries) {
    const std::string han = "\xE6\xBC\xA2";                                    // 3 bytes
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"; // 11 bytes, one character
    struct Case {
        std::string name;
        std::string advertised;
    };
    // 62 of a and a 3-byte character make 65 bytes, so the character goes whole and 62 remain; 60
    // and the same character fill 63 exactly and only the b goes. The family takes 55 to 66 bytes
    // and is dropped entirely, though its first person alone would have fitted.
    const Case cases[] = {
        {"Quenmire Server (host)", "Quenmire Server (host)"},
        {std::string(63, 'a'), std::string(63, 'a')},
        {std::string(64, 'a'), std::string(63, 'a')},
        {std::string(62, 'a') + han, std::string(62, 'a')},
        {std::string(60, 'a') + han + "b", std::string(60, 'a') + han},
        {std::string(55, 'a') + family, std::string(55, 'a')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvahiAdvertiser::instanceName(c.name), c.advertised) << c.name.size() << " bytes";
}

TEST(AvahiAdvertising, ShortensALongHostsNameAndSaysWhenAvahiHasIt) {
    const std::string host(50, 'h');
    // 17 bytes up to the bracket, 50 of h and the closing bracket make 68, so the last five bytes
    // are cut.
    const std::string name = "Quenmire Server (" + host + ")";
    const std::string advertised = AvahiAdvertiser::instanceName(name);
    ASSERT_EQ(advertised.size(), 63u);
    TestSupport::Lines log;
    AvahiAdvertiser advertiser([&](const std::string& line) { log.add(line); });
    // The callback is told the shortened name that was registered, not the one asked for.
    advertiser.advertise({.name = name, .type = "_rfb._tcp", .port = 5902, .txtRecord = {}},
                         [&](const std::string& registered) { log.add("registered " + registered); }, {});
    EXPECT_TRUE(eventually([&] { return advertiser.advertisedName() == advertised; }));
    EXPECT_TRUE(eventually([&] { return log.has("registered " + advertised); }));
    EXPECT_TRUE(browsedUntil([&] { return browsed(advertised).has_value(); }));
}

// Moves a socket's name away for as long as it lives: the socket itself
// stays, and connections to the name fail until it is back.
class SocketAway {
  public:
    explicit SocketAway(std::string path) : path_(std::move(path)) {
        // Remembers whether the move worked, so that back does not rename a file that was never
        // moved.
        moved_ = std::rename(path_.c_str(), (path_ + ".away").c_str()) == 0;
    }
    // Also runs when a failed ASSERT leaves the test early, so later tests find the bus where it
    // was.
    ~SocketAway() { back(); }
    // A copy would put the name back a second time, perhaps while the other still needs it away.
    SocketAway(const SocketAway&) = delete;
    SocketAway& operator=(const SocketAway&) = delete;

    bool moved() const { return moved_; }
    void back() {
        if (moved_) std::rename((path_ + ".away").c_str(), path_.c_str());
        // Makes a second call do nothing: the test calls back itself, and the destructor calls it
        // again.
        moved_ = false;
    }

  private:
    std::string path_;
    bool moved_ = false;
};

// The system bus is not there when the server starts: the advertiser tries
// again, advertises once it can, and only then says it does.
TEST(AvahiAdvertising, AdvertisesOnceTheSystemBusAppears) {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_NE(address, nullptr);
    const std::string prefix = "unix:path=";
    // Only an address that is a plain socket path can be taken away by renaming; what follows the
    // prefix is that path.
    ASSERT_TRUE(std::string(address).starts_with(prefix)) << address;

    // Moved before the advertiser is made, so that its first attempt fails, and declared before
    // it, so that the name is put back only after the advertiser is gone.
    SocketAway bus(std::string(address).substr(prefix.size()));
    ASSERT_TRUE(bus.moved());
    TestSupport::Lines log;
    AvahiAdvertiser advertiser([&](const std::string& line) { log.add(line); }, 0.05);
    TestSupport::Lines told;
    advertiser.advertise(
        {.name = "Quenmire Server (late bus)", .type = "_rfb._tcp", .port = 5903, .txtRecord = {}},
        [&](const std::string& registered) { log.add("registered " + registered); },
        [&](const std::string& why) { told.add(why); });
    // The log and the failure callback are gathered apart: the log must say this once, while the
    // callback may repeat it with further attempts.
    ASSERT_TRUE(eventually([&] { return log.count("not advertised on the local network: ") == 1; }))
        << testing::PrintToString(log.all());
    EXPECT_EQ(advertiser.advertisedName(), std::nullopt);
    EXPECT_TRUE(eventually([&] { return told.count("could not reach the Avahi daemon") >= 1; }))
        << testing::PrintToString(told.all());

    // The bus comes back, with the daemon on it.
    bus.back();
    EXPECT_TRUE(eventually([&] { return advertiser.advertisedName() == "Quenmire Server (late bus)"; }));
    EXPECT_TRUE(eventually([&] { return log.has("registered Quenmire Server (late bus)"); }));
    EXPECT_TRUE(browsedUntil([&] { return browsed("Quenmire Server (late bus)").has_value(); }));
    const std::vector<std::string> lines = log.all();
    // Two lines in all: the attempts that failed in between added nothing, and success was
    // reported only after the failure.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("not advertised on the local network: "));
    EXPECT_EQ(lines[1], "registered Quenmire Server (late bus)");
}
