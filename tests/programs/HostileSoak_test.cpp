// The hostile soak: a real quenmire-server --synthetic in the test's own
// network namespace, served at once to good viewers and to every kind of bad
// peer, for QUENMIRE_SOAK_SECONDS (30 by default; give 300 or more for a long
// run by hand: ctest -L soak).

#include "ProgramFixture.h"

#include "HostilePeers.h"
#include "LibVNCViewer.h"
#include "OutsideProgram.h"
#include "ProcessGauge.h"
#include "Sanitizers.h"

#include "network/FileTransferServer.h"
#include "network/RfbListener.h"
#include "network/SavedNames.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

using namespace quenmire::network;

namespace ProgramTests {

namespace {

using namespace HostilePeers;

// Whether this build (and so the server it runs) has a sanitizer's
// allocator. Such an allocator keeps freed memory in quarantine and in caches
// of its own and never gives all of it back, so the server's resident size
// says little about what it holds: under a sanitizer the soak checks threads
// and descriptors, and leaks through LeakSanitizer at the server's end; the
// release build checks the resident size as people see it.
constexpr bool sanitizedAllocator() {
    return TestSupport::buildSanitizer() != TestSupport::Sanitizer::none;
}

double soakSeconds() {
    const char* text = std::getenv("QUENMIRE_SOAK_SECONDS");
    return text ? std::max(10.0, std::atof(text)) : 30.0;
}

// Adds `address` to the namespace's loopback interface, so that peers can
// come from an address outside 127.0.0.0/8, which the throttle counts on its
// own.
void addAddress(const std::string& address) {
    std::string command = "ip addr add " + address + "/32 dev lo 2>/dev/null";
    const auto added = TestSupport::runShell(command);
    ASSERT_EQ(added.status, 0) << command << ": " << added.output;
}

std::string megabytes(long kilobytes) {
    return std::to_string((kilobytes + 512) / 1024) + " MB";
}

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every path under `folder`, recursively.
std::vector<std::string> everythingUnder(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        found.push_back(it->path().string());
    return found;
}

// Waits up to `seconds` for `done`, looking every 200 ms.
template <typename Condition> bool within(double seconds, Condition done) {
    auto until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!done()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

class HostileSoak : public ServerProgram {};

TEST_F(HostileSoak, ServesGoodPeersThroughEveryKindOfBadOne) {
    ASSERT_STREQ(std::getenv("QUENMIRE_IN_PRIVATE_NETWORK"), "1")
        << "run inside tests/tools/in-private-network";
    const std::vector<std::string> guessers = {"10.77.0.11", "10.77.0.12", "10.77.0.13", "10.77.0.14",
                                               "10.77.0.15"};
    for (const std::string& address : guessers)
        addAddress(address);

    LibVNCViewer::quietProgress();
    setPassword(thePassword);
    // A small quarantine, and freed memory given back to the system every
    // second, so that the peak stays low under AddressSanitizer too; its
    // leak check at the server's end finds memory that was lost.
    startServer(
        {"--synthetic"},
        {{"ASAN_OPTIONS", "quarantine_size_mb=16:allocator_release_to_os_interval_ms=1000:detect_leaks=1"}});

    // The idle level, once the first viewer and the first drop have made
    // whatever the server makes only once.
    {
        LibVNCViewer first(thePassword);
        ASSERT_TRUE(first.connected());
        ASSERT_TRUE(first.nextUpdate());
        auto saved = FileDrop::drop(thePassword, "first.txt", {'h', 'i'});
        ASSERT_TRUE(saved && saved->ok);
        std::filesystem::remove(saved->text);
    }
    std::optional<ProcessLoad> idle;
    ASSERT_TRUE(within(30, [&] {
        std::optional<ProcessLoad> before = ProcessLoad::of(server->pid());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        idle = ProcessLoad::of(server->pid());
        return idle && before && idle->threads == before->threads && idle->descriptors == before->descriptors;
    }));

    const double seconds = soakSeconds();
    auto tally = std::make_shared<Tally>(
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    std::vector<Peer> peers;
    // The good viewers, the random talkers and the deaf viewers.
    const int loggedInAtOnce = 16 + 2 + 2;
    for (int i = 0; i < 16; ++i)
        peers.push_back(goodViewer(i, "127.0.0." + std::to_string(2 + i % 4), thePassword));
    for (int i = 0; i < 3; ++i) {
        peers.push_back(silentClient(rfbPort, "127.0.0.10"));
        peers.push_back(silentClient(dropPort, "127.0.0.11"));
    }
    peers.push_back(tricklingClient("127.0.0.12"));
    peers.push_back(tricklingClient("127.0.0.13"));
    for (int i = 0; i < 4; ++i)
        peers.push_back(rfbGuesser(guessers[static_cast<std::size_t>(i)]));
    peers.push_back(dropGuesser(guessers[4]));
    peers.push_back(randomTalker("127.0.0.20", thePassword, 1));
    peers.push_back(randomTalker("127.0.0.21", thePassword, 2));
    peers.push_back(deafViewer("127.0.0.22", thePassword));
    peers.push_back(deafViewer("127.0.0.23", thePassword));
    peers.push_back(halfDrop("127.0.0.30", thePassword, 3));
    peers.push_back(halfDrop("127.0.0.31", thePassword, 4));
    peers.push_back(wholeDrops("127.0.0.32", thePassword, true, 5));
    peers.push_back(wholeDrops("127.0.0.33", thePassword, false, 6));
    peers.push_back(resetStorm(rfbPort, "127.0.0.40"));
    peers.push_back(resetStorm(dropPort, "127.0.0.41"));

    ProcessGauge gauge(server->pid(), 0.25);
    {
        std::vector<std::jthread> threads;
        for (const Peer& peer : peers) {
            threads.emplace_back([peer, tally] {
                try {
                    peer(tally);
                } catch (const std::exception& failure) {
                    tally->fault(std::string("a peer stopped: ") + failure.what());
                }
            });
        }
    } // every peer has ended and closed its connections
    gauge.stop();
    const ProcessLoad peak = gauge.peak();

    // Back to the idle level once the bad peers are gone.
    std::optional<ProcessLoad> after;
    bool settled = within(60, [&] {
        after = ProcessLoad::of(server->pid());
        return after && after->threads <= idle->threads && after->descriptors <= idle->descriptors &&
               (sanitizedAllocator() || after->residentKB <= idle->residentKB + 64 * 1024);
    });

    // Every finished drop is saved whole, and nothing else is there.
    const std::map<std::string, Bytes> saved = tally->savedDrops();
    for (const auto& [path, data] : saved) {
        EXPECT_TRUE(quenmire::network::SavedNames::isDirectChild(path, dropFolder())) << path;
        EXPECT_EQ(contents(path), std::string(data.begin(), data.end())) << path;
    }
    for (const std::string& path : everythingUnder(dropFolder()))
        EXPECT_TRUE(saved.contains(path)) << "left in the drop folder: " << path;
    for (const std::string& path : everythingUnder(home.path()))
        EXPECT_TRUE(path.starts_with(dropFolder()) || path.starts_with(home.path() + "/.config"))
            << "made outside the drop folder: " << path;

    // What it measured.
    const std::map<std::string, int> counts = tally->counts();
    const std::map<int, int> updates = tally->viewerUpdates();
    std::vector<int> perViewer;
    for (const auto& [viewer, count] : updates)
        perViewer.push_back(count);
    std::sort(perViewer.begin(), perViewer.end());
    std::cout << "hostile soak, " << seconds << " s:\n";
    if (!perViewer.empty()) {
        std::cout << "  updates per good viewer: least " << perViewer.front() << ", median "
                  << perViewer[perViewer.size() / 2] << ", most " << perViewer.back() << "\n";
    }
    for (const auto& [kind, count] : counts)
        std::cout << "  " << kind << ": " << count << "\n";
    std::cout << "  files saved: " << saved.size() << "\n";
    std::cout << "  resident memory: idle " << megabytes(idle->residentKB) << ", peak "
              << megabytes(peak.residentKB) << ", after " << megabytes(after ? after->residentKB : 0)
              << (sanitizedAllocator() ? " (not checked under a sanitizer's allocator)" : "") << "\n";
    std::cout << "  threads: idle " << idle->threads << ", peak " << peak.threads << ", after "
              << (after ? after->threads : 0) << "\n";
    std::cout << "  descriptors: idle " << idle->descriptors << ", peak " << peak.descriptors << ", after "
              << (after ? after->descriptors : 0) << "\n";

    for (const std::string& fault : tally->faults())
        ADD_FAILURE() << fault;
    EXPECT_EQ(counts.contains("viewers served") ? counts.at("viewers served") : 0, 16);
    EXPECT_EQ(perViewer.size(), 16u);
    for (int count : perViewer)
        EXPECT_GT(count, 0);
    EXPECT_GT(counts.contains("viewer guesses refused by the throttle")
                  ? counts.at("viewer guesses refused by the throttle")
                  : 0,
              0);
    EXPECT_GT(counts.contains("drop guesses refused by the throttle")
                  ? counts.at("drop guesses refused by the throttle")
                  : 0,
              0);
    EXPECT_GT(saved.size(), 0u);
    // Bounded while it ran by the server's own limits: two threads (the
    // session and its reader) for each session that the peers hold logged in
    // at once, one for each slot of its two handshake tables and of its
    // transfer table, and the refusals that stay to tell why.
    using quenmire::network::FileTransferServer;
    using quenmire::network::RfbListener;
    const int threadLimit = 2 * loggedInAtOnce + 2 * RfbListener::defaultMaxPendingHandshakes +
                            FileTransferServer::defaultMaxTransfers +
                            FileTransferServer::maxLingeringRefusals;
    EXPECT_LE(peak.threads, idle->threads + threadLimit);
    EXPECT_LE(peak.descriptors, idle->descriptors + 160);
    EXPECT_LE(peak.residentKB, idle->residentKB + 1024 * 1024);
    EXPECT_TRUE(settled) << "after: " << (after ? after->threads : 0) << " threads, "
                         << (after ? after->descriptors : 0) << " descriptors, "
                         << megabytes(after ? after->residentKB : 0);
    // The fixture's TearDown ends it with SIGTERM: status 0, no part file.
}

} // namespace

} // namespace ProgramTests
