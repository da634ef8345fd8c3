/*
 * Drives AddressGate::admit with a settable clock and compares each verdict, and the line a
 * refusal may carry, with literal wording. The policies get an empty interface list, so a verdict
 * rests on the peer's address and the setting alone. refusalLine unpacks a verdict, and refusalsIn
 * turns a logged line back into a number of refusals, which lets the threaded test balance lines
 * against calls.
 */
#include "network/AddressGate.h"

#include "FakeClock.h"
#include "PeerAddresses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

using namespace quenmire::network;

using quenmire::network::AddressGate;
using quenmire::network::AddressPolicy;
using TestSupport::FakeClock;
using TestSupport::peerAddress;

namespace {

AddressPolicy linuxPolicy(bool allowsAnyAddress) {
    std::map<std::string, std::string> environment;
    if (allowsAnyAddress) environment["QUENMIRE_ALLOW_ANY_ADDRESS"] = "1";
    return AddressPolicy::fromEnvironment(environment,
                                          [] { return std::vector<quenmire::network::InterfaceAddress>{}; })
        .policy;
}

// ADD_FAILURE records the failure without leaving the function, so an admitted verdict still
// returns nullopt, the same value as a refusal that was kept silent.
std::optional<std::string> refusalLine(const AddressGate::Verdict& verdict) {
    const auto* refused = std::get_if<AddressGate::Refused>(&verdict);
    if (refused == nullptr) ADD_FAILURE() << "admitted";
    return refused ? refused->line : std::nullopt;
}

// How many refusals a logged line stands for: itself and those it counts.
int refusalsIn(const std::string& line) {
    std::smatch match;
    // A line with "(2 more refused" gives 1 + 2 = 3; one without a count stands for itself alone.
    if (!std::regex_search(line, match, std::regex(R"(\((\d+) more refused)"))) return 1;
    return 1 + std::stoi(match[1]);
}

} // namespace

TEST(AddressGate, RefusalLinesAreRateLimitedWithACount) {
    FakeClock clock(0);
    AddressGate gate(linuxPolicy(false), 10.0, "file transfer: ", clock.function());
    const std::string howTo =
        ". To let other addresses in, start quenmire-server again with QUENMIRE_ALLOW_ANY_ADDRESS=1 in its "
        "environment";
    struct Case {
        double at;
        std::optional<std::string> line;
    };
    // The cases share one gate, so their order matters. The interval runs from the last logged
    // line: 11 logs and counts the refusals at 3 and 6, 20.9 is only 9.9 seconds later and stays
    // silent, and 21 logs because exactly 10 seconds are enough.
    const Case cases[] = {
        {0,
         "file transfer: refused a connection from 203.0.113.5 before any password: it is not from the local "
         "network" +
             howTo},
        {3, std::nullopt},
        {6, std::nullopt},
        {11,
         "file transfer: refused a connection from 203.0.113.5 before any password: it is not from the local "
         "network (2 more refused since the last such line)" +
             howTo},
        {20.9, std::nullopt},
        {21,
         "file transfer: refused a connection from 203.0.113.5 before any password: it is not from the local "
         "network (1 more refused since the last such line)" +
             howTo},
    };
    for (const auto& c : cases) {
        clock.set(c.at);
        EXPECT_EQ(refusalLine(gate.admit(peerAddress("203.0.113.5"))), c.line) << "at " << c.at;
    }
}

TEST(AddressGate, AdmitsLocalPeersAndRefusesUnknownOnes) {
    FakeClock clock(0);
    AddressGate gate(linuxPolicy(false), 10.0, "", clock.function());
    EXPECT_EQ(gate.admit(peerAddress("192.168.1.20")), AddressGate::Verdict(AddressGate::Admitted{}));
    // An IPv4 address mapped into IPv6 is judged by the IPv4 address it carries.
    EXPECT_EQ(gate.admit(peerAddress("::ffff:10.0.0.7")), AddressGate::Verdict(AddressGate::Admitted{}));
    auto line = refusalLine(gate.admit(std::nullopt));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->starts_with("refused a connection from an unknown address before any password"));
}

TEST(AddressGate, AnyAddressAllowedAdmitsAllAndWordsNothing) {
    FakeClock clock(0);
    AddressGate gate(linuxPolicy(true), 10.0, "", clock.function());
    for (auto peer : {std::optional(peerAddress("203.0.113.5")), std::optional<quenmire::rfb::PeerAddress>()})
        EXPECT_EQ(gate.admit(peer), AddressGate::Verdict(AddressGate::Admitted{}));
}

TEST(AddressGateConcurrency, EveryRefusalIsLoggedOrCounted) {
    FakeClock clock(0);
    AddressGate gate(linuxPolicy(false), 10.0, "", clock.function());
    constexpr int perThread = 500;
    std::atomic<int> counted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // One thread alone moves the clock, five times in its 500 rounds, so new lines
                // fall due while the other threads are being refused.
                if (t == 0 && i % 100 == 0) clock.advance(10);
                auto line = refusalLine(gate.admit(peerAddress("203.0.113.5")));
                // A silent refusal adds nothing here; it has to turn up in the count of a later
                // line.
                if (line) counted += refusalsIn(*line);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // What the last line has not counted yet is counted by the next one.
    clock.advance(10);
    auto last = refusalLine(gate.admit(peerAddress("203.0.113.5")));
    ASSERT_TRUE(last);
    // Four threads of 500 refusals and this last one make 2001. A lost refusal would lower the sum
    // and one counted twice would raise it.
    EXPECT_EQ(counted.load() + refusalsIn(*last), 4 * perThread + 1);
}
