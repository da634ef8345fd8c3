/*
 * Tests what the address watch logs and tells as the list of interfaces changes, and how its timer
 * behaves over start, stop and destruction. A fake clock and a manual queue run each look on the
 * test's own thread, when the test asks for it. The usual round is to change the shared interface
 * list, advance the clock by one interval of 10 seconds and take what was logged and told. The
 * watch remembers its last result, so the expected lines depend on the steps before.
 */
#include "network/ServerAddressWatch.h"

#include "FakeClock.h"
#include "ManualQueue.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quenmire::network;
using Kind = InterfaceAddress::Kind;
using TestSupport::FakeClock;
using TestSupport::ManualQueue;

namespace {

// The text is tried as IPv4 first and then as IPv6, giving 4 or 16 bytes; inet_pton returns 1 only
// when it could read the address. Anything else throws, so a mistyped address cannot pass for an
// interface without one.
InterfaceAddress up(const std::string& name, Kind kind, const std::string& address) {
    std::uint8_t bytes[16];
    InterfaceAddress entry{name, kind, {}, true, false, std::nullopt};
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        entry.bytes.assign(bytes, bytes + 4);
    } else if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
        entry.bytes.assign(bytes, bytes + 16);
    } else {
        throw std::invalid_argument("not an address: " + address);
    }
    return entry;
}

// A watch on a manual queue over a list of interfaces the test changes,
// with what it logs and tells kept for the test. Everything runs on the
// test's thread.
struct WatchRig {
    // With tellIPv4 false the callback stays an empty function. The callbacks hold the shared
    // state and not the rig, and they read the interface list anew at each look, so a change by
    // the test counts from the next look on.
    explicit WatchRig(bool tellIPv4 = true) {
        ServerAddressWatch::IPv4Changed ipv4Changed;
        if (tellIPv4)
            ipv4Changed = [shared = state](const std::optional<ServerAddress>& address) {
                shared->told.push_back(address ? address->description() : "none");
            };
        watch = ServerAddressWatch::make(
            ServerAddressWatch::standardInterval, [shared = state] { return shared->interfaces; },
            [shared = state](const std::string& line) { shared->lines.push_back(line); }, ipv4Changed, queue);
    }

    struct State {
        std::vector<InterfaceAddress> interfaces;
        std::vector<std::string> lines;
        std::vector<std::string> told;
    };

    // What was logged and told since the last call.
    std::pair<std::vector<std::string>, std::vector<std::string>> taken() {
        // Copies both lists before clearing them, so each check sees only what its own step
        // produced.
        auto result = std::make_pair(state->lines, state->told);
        state->lines.clear();
        state->told.clear();
        return result;
    }

    // The order of these members matters: the queue is built on the clock, and the watch goes
    // first at destruction, while its queue still exists.
    FakeClock clock;
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>(clock);
    std::shared_ptr<State> state = std::make_shared<State>();
    std::shared_ptr<ServerAddressWatch> watch;
};

using Strings = std::vector<std::string>;

const std::string reachableAtA =
    "reachable at 192.168.1.20 (eth0) -- a viewer that does not list this server can connect to that address";

} // namespace

TEST(ServerAddressWatch, LogsEachChangeOnceAndTellsTheIPv4Choice) {
    WatchRig rig;
    rig.state->interfaces = {up("eth0", Kind::wired, "192.168.1.20")};
    rig.watch->start();
    rig.watch->start(); // already running: no second timer
    // The first look is due at once, with a delay of 0. A count of 1 shows that the second start()
    // added nothing.
    EXPECT_EQ(rig.queue->runDue(), 1);
    EXPECT_EQ(rig.taken(), std::make_pair(Strings{reachableAtA}, Strings{"192.168.1.20"}));

    // Every interval, and silent while nothing changes.
    EXPECT_EQ(rig.queue->advance(30), 3);
    EXPECT_EQ(rig.taken(), std::make_pair(Strings{}, Strings{}));
    // Each look arms the next: the one at 0 and those at 10, 20 and 30 seconds each asked for 10
    // more, which makes four delays of 10 after the 0.
    EXPECT_EQ(rig.queue->delays(), (std::vector<double>{0, 10, 10, 10, 10}));

    struct Step {
        std::vector<InterfaceAddress> interfaces;
        Strings lines;
        Strings told;
    };
    // The steps build on each other and cannot be reordered. The logged line follows the address
    // shown to people, while the told value follows the best IPv4 address, so either can change
    // without the other. The last step tells nothing because the IPv4 address had already gone two
    // steps earlier.
    const Step steps[] = {
        // The address moves to another interface.
        {{up("wlan0", Kind::wireless, "10.0.0.7")},
         {"the network changed: now reachable at 10.0.0.7 (wlan0)"},
         {"10.0.0.7"}},
        {{up("wlan0", Kind::wireless, "10.0.0.7")}, {}, {}},
        // The shown address is IPv6 while the best IPv4 one is a tunnel's...
        {{up("tun0", Kind::tunnel, "10.8.0.2"), up("eth0", Kind::wired, "2001:db8::5")},
         {"the network changed: now reachable at 2001:db8::5 (eth0)"},
         {"10.8.0.2"}},
        // ...which may change alone...
        {{up("tun0", Kind::tunnel, "10.8.0.3"), up("eth0", Kind::wired, "2001:db8::5")}, {}, {"10.8.0.3"}},
        // ...and go, which is told too.
        {{up("eth0", Kind::wired, "2001:db8::5")}, {}, {"none"}},
        {{up("eth0", Kind::wired, "2001:db8::6")},
         {"the network changed: now reachable at 2001:db8::6 (eth0)"},
         {}},
        {{},
         {"the network changed: no network address now -- no viewer can reach this machine until it is on a "
          "network"},
         {}},
    };
    for (const Step& step : steps) {
        rig.state->interfaces = step.interfaces;
        EXPECT_EQ(rig.queue->advance(10), 1);
        EXPECT_EQ(rig.taken(), std::make_pair(step.lines, step.told))
            << (step.lines.empty() ? "no line" : step.lines.front());
    }
}

// "none" is told although no IPv4 address was known before, so the first look always reports the
// IPv4 state. The second look finds the same and stays silent.
TEST(ServerAddressWatch, TellsAnAbsentIPv4AddressAtTheFirstLook) {
    WatchRig rig;
    rig.state->interfaces = {up("eth0", Kind::wired, "2001:db8::5")};
    rig.watch->start();
    rig.queue->runDue();
    // The listener takes IPv6, so the log never says the server takes IPv4 alone.
    EXPECT_EQ(rig.taken(),
              std::make_pair(Strings{"reachable at 2001:db8::5 (eth0) -- a viewer that does not list "
                                     "this server can connect to that address"},
                             Strings{"none"}));
    rig.queue->advance(10);
    EXPECT_EQ(rig.taken(), std::make_pair(Strings{}, Strings{}));
}

// An empty list at the first look is logged as "no network address yet"; losing an address later
// is worded as a change instead.
TEST(ServerAddressWatch, WithoutAnIPv4ListenerLogsAlone) {
    WatchRig rig(false);
    rig.watch->start();
    rig.queue->runDue();
    EXPECT_EQ(
        rig.taken(),
        std::make_pair(Strings{"no network address yet -- no viewer can reach this machine until it is on "
                               "a network"},
                       Strings{}));
}

TEST(ServerAddressWatch, StartsAgainWithWhatItRemembers) {
    WatchRig rig;
    rig.state->interfaces = {up("eth0", Kind::wired, "192.168.1.20")};
    rig.watch->start();
    rig.queue->runDue();
    // Discards the first run's output so that the checks below see the later runs alone.
    rig.taken();

    rig.watch->stop();
    EXPECT_EQ(rig.queue->pending(), 0u) << "the timer is cancelled";
    EXPECT_EQ(rig.queue->advance(100), 0);
    rig.watch->stop(); // idle: nothing to do

    // The same network: the first look of the new run says nothing.
    rig.watch->start();
    // A new run looks at once, as the first one did. It is silent because stop() keeps the
    // remembered address.
    EXPECT_EQ(rig.queue->runDue(), 1);
    EXPECT_EQ(rig.taken(), std::make_pair(Strings{}, Strings{}));

    rig.watch->stop();
    rig.state->interfaces = {up("eth0", Kind::wired, "192.168.1.21")};
    rig.watch->start();
    rig.queue->runDue();
    // The line speaks of a change, not of a first address, since the new one is compared with what
    // the earlier run saw.
    EXPECT_EQ(rig.taken(),
              std::make_pair(Strings{"the network changed: now reachable at 192.168.1.21 (eth0)"},
                             Strings{"192.168.1.21"}));
    EXPECT_EQ(rig.queue->advance(10), 1) << "one timer, however often it was started";
}

TEST(ServerAddressWatch, AFiringFromAnEarlierRunDoesNothing) {
    // A firing that a queue could not cancel any more (it had begun) must
    // neither look nor arm a second timer.
    WatchRig rig;
    // The rig lends its queue and state, but its own watch is never started, so the jobs counted
    // below all come from the second watch.
    auto queue = rig.queue;
    struct UncancellingQueue final : quenmire::support::JobQueue {
        std::shared_ptr<ManualQueue> inner;
        void async(Job job) override { inner->async(std::move(job)); }
        JobId asyncAfter(double seconds, Job job) override {
            return inner->asyncAfter(seconds, std::move(job));
        }
        // Leaves the job in the inner queue, so stop() cannot keep the first run's firing from
        // being run.
        bool cancel(JobId) override { return false; }
    };
    auto uncancelling = std::make_shared<UncancellingQueue>();
    uncancelling->inner = queue;
    auto state = rig.state;
    auto watch = ServerAddressWatch::make(
        10, [state] { return state->interfaces; },
        [state](const std::string& line) { state->lines.push_back(line); }, {}, uncancelling);
    watch->start();
    watch->stop();
    watch->start();
    // Two firings are due: the one left from the first run and that of the second. Both run, but
    // only one may look.
    EXPECT_EQ(queue->runDue(), 2);
    EXPECT_EQ(state->lines.size(), 1u) << "only the second run looked";
    EXPECT_EQ(queue->pending(), 1u) << "only the second run armed its next firing";
    watch->stop();
    // The second run's firing was not removed by stop() either. It runs here and must add no line.
    queue->advance(10);
    EXPECT_EQ(state->lines.size(), 1u);
}

// The log callback runs inside the look, and stop() normally waits for a look to end. Called from
// there it must return without waiting for itself, and the look must then not arm another firing.
TEST(ServerAddressWatch, StopsFromWithinItsOwnLook) {
    WatchRig rig;
    std::weak_ptr<ServerAddressWatch> weak = rig.watch;
    auto state = rig.state;
    auto watch = ServerAddressWatch::make(
        10, [state] { return state->interfaces; },
        [state, &weak](const std::string& line) {
            state->lines.push_back(line);
            if (auto strong = weak.lock()) strong->stop();
        },
        {}, rig.queue);
    weak = watch;
    watch->start();
    EXPECT_EQ(rig.queue->runDue(), 1);
    EXPECT_EQ(rig.queue->advance(100), 0);
    EXPECT_EQ(state->lines.size(), 1u);
}

TEST(ServerAddressWatch, OnceGoneItsTimerDoesNothing) {
    WatchRig rig;
    rig.watch->start();
    rig.queue->runDue();
    rig.taken();
    // Destroys the watch without a stop() first. The empty queue after it shows that destruction
    // cancels the timer too.
    rig.watch.reset();
    EXPECT_EQ(rig.queue->pending(), 0u);
    rig.queue->advance(100);
    EXPECT_EQ(rig.taken(), std::make_pair(Strings{}, Strings{}));
}

TEST(ServerAddressWatch, RefusesAnIntervalThatCannotRepeat) {
    auto read = [] { return std::vector<InterfaceAddress>{}; };
    auto log = [](const std::string&) {};
    // Zero or less would leave no pause between looks, and an infinite interval would never come
    // round. NaN needs its own care, as every ordered comparison with it is false and a plain test
    // for "too small" lets it through.
    for (double interval : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(ServerAddressWatch::make(interval, read, log), std::invalid_argument) << interval;
    // The interval is valid here; it is the empty read function that is refused.
    EXPECT_THROW(ServerAddressWatch::make(10, {}, log), std::invalid_argument);
}
