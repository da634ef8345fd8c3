#include "ProgramFixture.h"

#include "OutsideProgram.h"

#include <cstdlib>
#include <string>

namespace ProgramTests {

namespace {

// The test's own namespace, never the host's: the interfaces below are made
// only where the runner gave the test a network of its own.
bool inPrivateNetwork() {
    const char* flag = std::getenv("QUENMIRE_IN_PRIVATE_NETWORK");
    return flag && std::string(flag) == "1";
}

} // namespace

TEST_F(ServerProgram, LogsWhereViewersCanConnect) {
    if (!inPrivateNetwork()) GTEST_SKIP() << "needs the network namespace of tests/tools/in-private-network";
    setPassword(thePassword);

    // Loopback alone: no address to give.
    startServer({});
    EXPECT_TRUE(server->waitForLine(
        "no network address yet -- no viewer can reach this machine until it is on a network"))
        << server->log();
    stopServer();

    // A wired interface with a private address, both ends of a pair inside
    // the namespace.
    if (TestSupport::runShell(
            "ip link add eth0 type veth peer name eth1 && ip addr add 192.168.1.20/24 dev eth0 && "
            "ip link set eth1 up && ip link set eth0 up")
            .status != 0)
        GTEST_SKIP() << "this kernel cannot make a veth pair";
    startServer({});
    EXPECT_TRUE(server->waitForLine("reachable at 192.168.1.20 (eth0) -- a viewer that does not list this "
                                    "server can connect to that address"))
        << server->log();
    stopServer();
    EXPECT_EQ(TestSupport::runShell("ip link del eth0").status, 0);
}

} // namespace ProgramTests
