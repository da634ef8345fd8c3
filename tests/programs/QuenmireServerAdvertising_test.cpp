#include "ProgramFixture.h"

#include "server/LinuxServerRun.h"

#include "OutsideProgram.h"

#include <chrono>
#include <thread>

using namespace quenmire::server;

namespace ProgramTests {

namespace {

// What `avahi-browse -rpt _rfb._tcp` prints (with -k, the service type as
// it is, not its description): one line per service event, the resolved
// ones beginning with "=".
std::string browse() {
    return TestSupport::runShell("avahi-browse -rptk _rfb._tcp 2>/dev/null").output;
}

// avahi-browse's parsable form writes a blank as \032 and brackets as \040
// and \041.
std::string browsed(const std::string& name) {
    std::string text;
    for (char c : name) {
        if (c == ' ') {
            text += "\\032";
        } else if (c == '(') {
            text += "\\040";
        } else if (c == ')') {
            text += "\\041";
        } else {
            text += c;
        }
    }
    return text;
}

// Runs inside a network namespace with a private avahi-daemon on loopback.
TEST_F(ServerProgram, AdvertisesItsServiceAndPlatformOverDNSSD) {
    setPassword(thePassword);
    startServer({"--synthetic"});
    std::string host = quenmire::server::LinuxServerRun::hostName();
    EXPECT_TRUE(server->waitForLine("advertising \"Quenmire Server (" + host + ")\" on _rfb._tcp:5900"))
        << server->log();

    const std::string service =
        "=;lo;IPv4;" + browsed("Quenmire Server (" + host + ")") + ";_rfb._tcp;local;";
    std::string found;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (found.empty() && std::chrono::steady_clock::now() < deadline) {
        std::string output = browse();
        for (std::size_t at = 0; at < output.size();) {
            std::size_t end = output.find('\n', at);
            std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.rfind(service, 0) == 0) found = line;
            at = end == std::string::npos ? output.size() : end + 1;
        }
        // The daemon announces a new service after its probes; look again.
        if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(found.empty()) << server->log();
    EXPECT_NE(found.find(";5900;\"platform=linux\""), std::string::npos) << found;
    EXPECT_FALSE(server->logged("not advertised")) << server->log();
}

} // namespace

} // namespace ProgramTests
