/*
 * Drives the receiver through client sockets and checks what it answers, what it logs and when it
 * gives its places back. A connection first meets admission, where address, password state,
 * throttle and free slots can each refuse it; then come the greeting, the password, the header and
 * the data. DropRig supplies the server, its log and clocks that the tests move by hand, so blocks
 * and silences pass without real waiting. Settings such as lingerSeconds are made before start.
 * Work done on the server's side after a client acts is awaited with eventually.
 */
#include "network/FileTransferServer.h"

#include "network/PortInUseError.h"
#include "rfb/PasswordAuthenticator.h"
#include "rfb/auth/VNCAuthResponse.h"

#include "DropRig.h"
#include "NoFreeDescriptors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace quenmire::rfb;
using namespace quenmire::network;
using TestSupport::DropClient;
using TestSupport::DropRig;
using TestSupport::eventually;
using TestSupport::goAhead;
using TestSupport::password;
using TestSupport::refused;
using TestSupport::saved;
using TestSupport::withPassword;

namespace {

// The refusal form as a connection refused at admission reads it.
std::string refusalForm(const std::string& reason) {
    // The layout is greeting, a 0 byte, a 1 byte, the length with its high byte first, then the
    // text. A reason of 300 bytes gives the length bytes 1 and 44. The 0 is appended as a char,
    // since a string literal would end at it.
    std::string bytes = "QFT1";
    bytes += '\0';
    bytes += '\x01';
    bytes += static_cast<char>(reason.size() >> 8);
    bytes += static_cast<char>(reason.size() & 0xFF);
    return bytes + reason;
}

// Gives one byte, 0 for a right password and 1 for a wrong one. An empty result means the receiver
// did not offer the password step, so the three outcomes can be told apart.
std::vector<std::uint8_t> authenticate(const DropClient& client, const std::string& answer) {
    if (!client.greet() || client.read(1) != std::vector<std::uint8_t>{1}) return {};
    std::vector<std::uint8_t> challenge = client.read(16);
    client.send(quenmire::rfb::VNCAuthResponse::response(challenge, answer));
    return client.read(1);
}

// The check answers false for every address, so even the test's own loopback connections count as
// coming from outside.
AddressPolicy nothingIsLocal() {
    return AddressPolicy(false, "start it again with QUENMIRE_ALLOW_ANY_ADDRESS=1", "the setting",
                         [](const PeerAddress&) { return false; });
}

std::shared_ptr<AuthThrottle> strictThrottle(const std::shared_ptr<TestSupport::FakeClock>& clock) {
    // With no allowance the first wrong password already starts a block. The throttle reads the
    // fake clock, so a test ends the block by advancing that clock.
    AuthThrottle::Policy policy = AuthThrottle::Policy::standard;
    policy.allowance = 0;
    return std::make_shared<AuthThrottle>(policy, DropRig::clockOf(clock));
}

} // namespace

// Nothing inside the receiver picks a folder for it: the program's chooser
// does, or every drop is refused.
TEST(FileTransferServer, NeedsADropFolderUnlessItRefusesEveryDrop) {
    struct Case {
        const char* name;
        std::optional<std::string> destination;
        std::optional<std::string> refusal;
        bool made;
    };
    // An empty path counts as no folder at all. A receiver that refuses every drop needs none,
    // because it never saves anything.
    const Case cases[] = {
        {"a folder", "/srv/drops", std::nullopt, true},
        {"every drop refused", std::nullopt, "no folder for dropped files", true},
        {"no folder", std::nullopt, std::nullopt, false},
        {"an empty folder", "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        FileTransferServer::Setup setup;
        setup.destination = c.destination;
        setup.refusingEveryDrop = c.refusal;
        setup.throttle = std::make_shared<AuthThrottle>(AuthThrottle::Policy::standard);
        // The object is dropped at once: the setup is checked while it is being made, before any
        // call to start.
        const auto make = [&] { FileTransferServer::make(setup); };
        if (c.made)
            EXPECT_NO_THROW(make()) << c.name;
        else
            EXPECT_THROW(make(), std::invalid_argument) << c.name;
    }
}

TEST(FileTransferServer, ReportsAPortInUse) {
    // Port 0 lets the system choose a free port, and the open listener keeps it taken until the
    // close at the end.
    int holder = FileTransferServer::makeListener(0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    sockaddr_storage storage{};
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&storage), &length), 0);
    // The port sits at the same offset in IPv4 and IPv6 addresses, so copying the first bytes into
    // a sockaddr_in is enough to read it for either kind.
    std::memcpy(&address, &storage, sizeof address);
    std::uint16_t taken = ntohs(address.sin_port);

    DropRig rig;
    try {
        rig.server->start(taken);
        FAIL() << "the port is held";
    } catch (const PortInUseError& error) {
        EXPECT_EQ(error.port(), taken);
    }
    // A failed start leaves no port behind and logs nothing; the exception alone tells the caller.
    EXPECT_EQ(rig.server->boundPort(), std::nullopt);
    EXPECT_EQ(rig.log->all(), std::vector<std::string>{});
    close(holder);
}

TEST(FileTransferServer, RefusesConnectionsFromOutsideTheLocalNetwork) {
    DropRig rig([](FileTransferServer::Setup& setup) { setup.addresses = nothingIsLocal(); });
    // With no linger a refused connection is not kept open to wait on the rig's clock, which moves
    // only when a test advances it.
    rig.server->lingerSeconds = 0;
    rig.start();
    const std::string reason =
        "this computer\u2019s server takes files only from its local network. LAN only, not "
        "encrypted. To reach it from elsewhere, use a VPN or an SSH tunnel.";
    for (int i = 0; i < 2; ++i) {
        DropClient client(rig.port);
        EXPECT_EQ(client.readToEnd(), refusalForm(reason));
    }
    // The gate words its line at most once per report interval.
    EXPECT_EQ(
        rig.log->count("file transfer: refused a connection from 127.0.0.1 before any password: it is not "
                       "from the local network. To let other addresses in, start it again with "
                       "QUENMIRE_ALLOW_ANY_ADDRESS=1"),
        1);
    // The second refusal adds no line: the log holds the refusal once and one other entry.
    EXPECT_EQ(rig.log->all().size(), 2u);
}

TEST(FileTransferServer, FollowsThePasswordProvider) {
    auto authenticator = std::make_shared<PasswordAuthenticator>(password);
    struct Case {
        ViewerPassword answer;
        std::string greeting;
        std::string line;
    };
    const Case cases[] = {
        {ViewerPassword{ViewerPassword::Refused{}}, refusalForm(ViewerPassword::fileDropReason),
         "file transfer: refused a connection: the password file cannot be used"},
        {ViewerPassword{ViewerPassword::NotSet{}}, refusalForm(ViewerPassword::notSetFileDropReason),
         "file transfer: refused a connection: no password is set"},
        {ViewerPassword{ViewerPassword::Open{}}, std::string("QFT1\0", 5), ""},
        {ViewerPassword{ViewerPassword::VNCAuthentication{authenticator}}, "QFT1\x01", ""},
    };
    for (const auto& c : cases) {
        DropRig rig([&](FileTransferServer::Setup& setup) {
            withPassword(setup); // the provider decides over it
            setup.password = [answer = c.answer] { return answer; };
        });
        rig.server->lingerSeconds = 0;
        rig.start();
        DropClient client(rig.port);
        // An empty line marks the cases that get past admission. There the server sends its
        // greeting, waits for the client's and then names the method, 0 for none or 1 for a
        // password. The refused cases get the whole form without sending a byte.
        if (c.line.empty()) {
            EXPECT_EQ(client.readText(4), "QFT1");
            client.send("QFT1");
            EXPECT_EQ("QFT1" + client.readText(1), c.greeting);
        } else {
            EXPECT_EQ(client.readToEnd(), c.greeting);
            EXPECT_TRUE(rig.log->has(c.line));
        }
    }
}

TEST(FileTransferServer, RefusesABlockedSourceBeforeAnyPassword) {
    auto uptime = std::make_shared<TestSupport::FakeClock>(1000);
    DropRig rig(withPassword, strictThrottle(uptime));
    rig.server->lingerSeconds = 0;
    rig.start();
    {
        DropClient client(rig.port);
        EXPECT_EQ(authenticate(client, "wrong"), std::vector<std::uint8_t>{1});
    }
    DropClient client(rig.port);
    EXPECT_EQ(client.readToEnd(),
              refusalForm("too many wrong passwords from 127.0.0.0/8; try again in 2 seconds"));
    EXPECT_TRUE(
        rig.log->has("file transfer: refused 127.0.0.1 (counted as 127.0.0.0/8) before any password: too "
                     "many wrong passwords; it may try again in 2 seconds"));

    // Advancing by exactly the 2 seconds is enough: the block is over at its end, not a moment
    // later.
    uptime->advance(2);
    DropClient later(rig.port);
    EXPECT_EQ(authenticate(later, password), std::vector<std::uint8_t>{0});
}

TEST(FileTransferServer, MeetsABlockThatBeganAfterAdmission) {
    auto uptime = std::make_shared<TestSupport::FakeClock>(1000);
    DropRig rig(withPassword, strictThrottle(uptime));
    rig.server->lingerSeconds = 0;
    rig.start();
    DropClient admitted(rig.port);
    // Reading the greeting proves that this connection was admitted before the wrong password
    // below starts the block.
    EXPECT_EQ(admitted.readText(4), "QFT1");
    {
        DropClient wrong(rig.port);
        EXPECT_EQ(authenticate(wrong, "wrong"), std::vector<std::uint8_t>{1});
    }
    admitted.send("QFT1");
    // The throttle is asked again once the client has greeted. The refusal then lacks its first
    // four bytes, since the greeting was already sent at admission; hence substr(4).
    EXPECT_EQ(admitted.readToEnd(),
              refusalForm("too many wrong passwords from 127.0.0.0/8; try again in 2 seconds").substr(4));
}

TEST(FileTransferServer, SharesItsThrottleWithTheOtherListener) {
    // One throttle per run: wrong passwords given to the file drop count at
    // the RFB listener (its attempts stand in here), and the reverse.
    auto uptime = std::make_shared<TestSupport::FakeClock>(1000);
    // Both rigs and the attempts object hold this same throttle, so a failure or a success at any
    // of them shows at the others.
    auto throttle = strictThrottle(uptime);
    DropRig first(withPassword, throttle);
    DropRig second(withPassword, throttle);
    first.server->lingerSeconds = second.server->lingerSeconds = 0;
    first.start();
    second.start();
    PasswordAttempts rfb(PeerAddress::ipv4(std::vector<std::uint8_t>{127, 0, 0, 1}), throttle, "", {});

    {
        DropClient client(first.port);
        EXPECT_EQ(authenticate(client, "wrong"), std::vector<std::uint8_t>{1});
    }
    const std::string blocked =
        refusalForm("too many wrong passwords from 127.0.0.0/8; try again in 2 seconds");
    EXPECT_EQ(DropClient(second.port).readToEnd(), blocked);
    EXPECT_EQ(rfb.refusedFor(), "2 seconds");

    // The first block has run out, yet its failure is still remembered, so the next one blocks for
    // 4 seconds instead of 2.
    uptime->advance(2);
    rfb.failed(); // a second failure doubles the block
    EXPECT_EQ(DropClient(first.port).readToEnd(),
              refusalForm("too many wrong passwords from 127.0.0.0/8; try again in 4 seconds"));

    uptime->advance(4);
    DropClient right(second.port);
    EXPECT_EQ(authenticate(right, password), std::vector<std::uint8_t>{0});
    EXPECT_EQ(rfb.refusedFor(), std::nullopt) << "a right password clears the source everywhere";
}

TEST(FileTransferServer, RefusesTransfersBeyondItsSlots) {
    struct Case {
        int total;
        int perSource;
        std::string reason;
        std::string line;
    };
    // The first case fills the overall limit while the limit per source still has room; the second
    // does the reverse. Each limit has its own reason and its own log line.
    const Case cases[] = {
        {1, 4, "too many transfers at once; try again shortly",
         "file transfer: all 1 transfers are in use, each past its password; turning more away until one "
         "finishes"},
        {16, 1, "too many transfers from this computer at once; try again when one has finished",
         "file transfer: too many transfers at once from 127.0.0.1 (1, each past its password); turning more "
         "away "
         "until one finishes"},
    };
    for (const auto& c : cases) {
        DropRig rig([&](FileTransferServer::Setup& setup) {
            withPassword(setup);
            setup.maxTransfers = c.total;
            setup.maxTransfersPerSource = c.perSource;
        });
        rig.server->lingerSeconds = 0;
        rig.start();
        DropClient proven(rig.port);
        // Being past its password is what protects this connection: it keeps its slot and the
        // newcomer is refused, whereas a connection still before its password may be given up for
        // a newer one.
        ASSERT_EQ(authenticate(proven, password), std::vector<std::uint8_t>{0});
        EXPECT_EQ(DropClient(rig.port).readToEnd(), refusalForm(c.reason));
        EXPECT_TRUE(rig.log->has(c.line)) << c.line;

        // Once its data has all arrived the slot is free again.
        proven.sendHeader("a.txt", 1);
        ASSERT_EQ(proven.readReply(), goAhead);
        proven.send("a");
        EXPECT_EQ(proven.readReply(), saved(rig.drop + "/a.txt"));
        // This connection comes straight after the reply, without eventually, and proven is still
        // open. The slot must therefore be given back before the saved reply goes out, not when
        // the connection closes.
        DropClient next(rig.port);
        EXPECT_EQ(authenticate(next, password), std::vector<std::uint8_t>{0});
    }
}

TEST(FileTransferServer, GivesUpATransferNotPastItsPassword) {
    DropRig rig([](FileTransferServer::Setup& setup) {
        withPassword(setup);
        setup.maxTransfersPerSource = 1;
    });
    rig.start();
    DropClient silent(rig.port);
    EXPECT_EQ(silent.readText(4), "QFT1");
    // The clock may move only after the silent connection holds its slot, so that its silence
    // measures the full 3 seconds.
    ASSERT_TRUE(eventually([&] { return rig.server->transfersInUse() == 1; }));
    rig.uptime->advance(3);

    DropClient newcomer(rig.port);
    // The limit of one per source is already reached, but the holder has not even greeted, so it
    // is ended and the newcomer gets its slot.
    EXPECT_EQ(authenticate(newcomer, password), std::vector<std::uint8_t>{0});
    EXPECT_EQ(silent.readToEnd(), "") << "the silent one was ended";
    EXPECT_TRUE(
        rig.log->has("file transfer: too many transfers at once from 127.0.0.1 (1); letting its newest in by "
                     "giving up its connection silent for 3 seconds, waiting for its greeting"));
}

TEST(FileTransferServer, ClosesTheNinthRefusalWithoutAWord) {
    DropRig rig([](FileTransferServer::Setup& setup) { setup.addresses = nothingIsLocal(); });
    rig.server->lingerSeconds = 1000; // on the fake clock: they linger until the viewers close
    rig.start();
    const std::string reason =
        refusalForm("this computer\u2019s server takes files only from its local network. "
                    "LAN only, not encrypted. To reach it from elsewhere, use a VPN or an "
                    "SSH tunnel.");
    // Holding the clients here keeps their sockets open, and with them the eight places for
    // lingering refusals.
    std::vector<std::unique_ptr<DropClient>> lingering;
    for (int i = 0; i < 8; ++i) {
        lingering.push_back(std::make_unique<DropClient>(rig.port));
        EXPECT_EQ(lingering.back()->readText(reason.size()), reason);
    }
    // With all eight places taken, the ninth connection is closed without the refusal form, so the
    // client reads nothing.
    EXPECT_EQ(DropClient(rig.port).readToEnd(), "");

    for (auto& client : lingering) {
        // The end is reached although the server still lingers: it has shut down only its sending
        // side and waits for the viewer to close.
        EXPECT_EQ(client->readToEnd(), "") << "the refusal closed its sending side";
        client->closeNow();
    }
    // The server notices the closed viewers in its own time. Each try opens a new connection,
    // which may again be closed without a word until a place is free.
    EXPECT_TRUE(eventually([&] { return DropClient(rig.port).readToEnd() == reason; }))
        << "a place is free again";
}

TEST(FileTransferServer, RemovesOrphansOlderThanAnHourWhenItStarts) {
    DropRig rig;
    // The folder and its files must exist before start, because that is when the old ones are
    // looked for. Ages are taken from the rig's wall clock, not the system's.
    std::filesystem::create_directories(rig.drop);
    const double now = rig.wall->now();
    struct Orphan {
        std::string name;
        double age;
        bool kept;
    };
    // A file of exactly 3600 seconds stays and one of 3601 goes. The third is 25 hours old but has
    // no identifier of the expected form in its name, so it is left alone.
    const Orphan orphans[] = {
        {".quenmire-transfer-11111111-1111-4111-8111-111111111111.part", 3600, true},
        {".quenmire-transfer-22222222-2222-4222-8222-222222222222.part", 3601, false},
        {".quenmire-transfer-notes.part", 90000, true},
    };
    for (const auto& orphan : orphans) {
        std::string path = rig.drop + "/" + orphan.name;
        std::ofstream(path) << "x";
        timespec times[2] = {{static_cast<time_t>(now - orphan.age), 0},
                             {static_cast<time_t>(now - orphan.age), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    rig.start();
    // Waits for the removal first; otherwise the two checks below could pass merely because the
    // clean-up had not run yet.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(rig.drop + "/" + orphans[1].name); }));
    EXPECT_TRUE(std::filesystem::exists(rig.drop + "/" + orphans[0].name));
    EXPECT_TRUE(std::filesystem::exists(rig.drop + "/" + orphans[2].name));
}

TEST(FileTransferServer, StopsAndStartsAgain) {
    DropRig rig;
    rig.start();
    DropClient during(rig.port);
    ASSERT_TRUE(during.greet());
    during.read(1);
    // Announces 1000 bytes but sends only 7, so the transfer stays open with a part file on disk
    // when the server stops.
    during.sendHeader("cut.bin", 1000);
    ASSERT_EQ(during.readReply(), goAhead);
    during.send("partial");
    ASSERT_TRUE(eventually([&] { return rig.hasPartFiles(); }));

    rig.server->stop();
    EXPECT_EQ(during.readToEnd(), "") << "an open transfer is ended";
    // The part file and the slot may be released shortly after stop returns, so both are awaited.
    // The bound port, checked next, is gone at once.
    EXPECT_TRUE(eventually([&] { return !rig.hasPartFiles() && rig.server->transfersInUse() == 0; }));
    EXPECT_EQ(rig.server->boundPort(), std::nullopt);

    // Starts the same server object again, so stop must leave nothing behind that keeps it from
    // listening or taking transfers.
    rig.start();
    EXPECT_NE(rig.port, 0);
    DropClient after(rig.port);
    ASSERT_TRUE(after.greet());
    EXPECT_EQ(after.read(1), std::vector<std::uint8_t>{0});
}

TEST(FileTransferServer, ReportsAcceptFailuresAtMostEveryTenSeconds) {
    DropRig rig;
    const std::string line = "file transfer: could not take a connection (" +
                             std::string(std::strerror(EMFILE)) + ", errno " + std::to_string(EMFILE) +
                             "); trying again every 0.1 s until one can be taken";

    // The viewer's socket is made first; then this process may open one
    // more descriptor, which the receiver's listening socket takes, so the
    // receiver cannot accept the connection. It starts only now, so that its
    // listening socket is what takes that last descriptor.
    TestSupport::NoFreeDescriptors noFree(1);
    ASSERT_TRUE(noFree.limited());
    rig.start();
    int viewer = noFree.viewer();
    // This can succeed though nothing accepts the connection: the system completes it and keeps it
    // in the listening socket's queue.
    bool connected = noFree.connectViewer(rig.port);

    bool reported = eventually([&] { return rig.log->count("file transfer: could not") >= 1; });
    // It keeps trying every 0.1 s; only once the clock has moved 10 seconds
    // is the failure worded again.
    int linesBefore = rig.log->count("file transfer: could not");
    // Moves the clock by the whole report interval at once. The count of 1 taken just before shows
    // that the retries in between were not logged.
    rig.uptime->advance(10);
    bool reportedAgain = eventually([&] { return rig.log->count("file transfer: could not") == 2; });
    noFree.lift();

    // The outcomes were only gathered while descriptors were short and are checked now that the
    // limit is lifted, so no failure has to be reported under it.
    ASSERT_TRUE(connected);
    EXPECT_TRUE(reported);
    EXPECT_EQ(linesBefore, 1);
    EXPECT_TRUE(reportedAgain);
    EXPECT_TRUE(rig.log->has(line));
    // Once descriptors are free again the waiting connection is taken.
    char greeting[4];
    // MSG_WAITALL makes one call wait for all four bytes of the greeting, even if they arrive in
    // pieces.
    EXPECT_EQ(recv(viewer, greeting, sizeof greeting, MSG_WAITALL), 4);
    EXPECT_EQ(rig.log->count("file transfer: could not"), 2);
    close(viewer);
}
