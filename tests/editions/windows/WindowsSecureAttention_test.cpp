/*
 * Checks the handling of Ctrl+Alt+Del requests: how they are paced, how the policy value is worded
 * and judged, and how the service settles on one outcome and its log line. Pacing remembers
 * earlier requests, so the order and times of the calls matter. The service decision receives the
 * policy and the console session as callbacks, which lets the test count how often they are read.
 * A last test covers the small types of the session lock that hold callbacks.
 */
#include "editions/windows/WindowsSecureAttention.h"
#include "editions/windows/WindowsSessionLock.h"

#include <gtest/gtest.h>

using namespace quenmire::windows;

namespace {

using namespace quenmire::windows::WindowsSecureAttention;
using namespace quenmire::windows::WindowsSessionLock;
using Decision = Pacing::Decision;
using Outcome = ServiceOutcome;

// The flag in Drop says whether this drop is to be reported. It is true for the first drop after a
// Take and false for later ones until the next Take.
TEST(WindowsSecureAttention, PacingTakesOnePerIntervalAndReportsOneDropPerInterval) {
    struct Case {
        double at;
        Decision expected;
    };
    // Intervals run from the last request taken, not the last one dropped: 1.2 is taken although
    // 0.7 was dropped just half a second before. At 2.1 the last Take is 0.9 s old and the worker
    // still drops, so its interval is longer than the service's.
    const Case cases[] = {
        {0, {Decision::Take{}}},   {0.5, {Decision::Drop{true}}}, {0.7, {Decision::Drop{false}}},
        {1.2, {Decision::Take{}}}, {1.6, {Decision::Drop{true}}}, {2.1, {Decision::Drop{false}}},
        {2.6, {Decision::Take{}}}, {2.7, {Decision::Drop{true}}},
    };
    // One object serves all the rows, since each answer depends on those before it.
    Pacing worker(Pacing::workerInterval);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(worker.request(c.at), c.expected);
    }
    // The boundary counts as far enough apart: 0.89 s after the first request is dropped, 0.9 s is
    // taken. Starting from 0 keeps the subtraction exact.
    Pacing service(Pacing::serviceInterval);
    EXPECT_EQ(service.request(0), Decision{Decision::Take{}});
    EXPECT_EQ(service.request(0.89), (Decision{Decision::Drop{true}}));
    EXPECT_EQ(service.request(0.9), Decision{Decision::Take{}});
}

TEST(WindowsSecureAttention, PolicyWords) {
    EXPECT_EQ(policyDescription(std::nullopt), "not configured");
    EXPECT_EQ(policyDescription(0), "0 (None)");
    EXPECT_EQ(policyDescription(1), "1 (Services)");
    EXPECT_EQ(policyDescription(2), "2 (Ease of Access applications)");
    EXPECT_EQ(policyDescription(3), "3 (Services and Ease of Access applications)");
    EXPECT_EQ(policyDescription(7), "7 (not a value Microsoft documents, so taken as not allowing services)");
    // Permission goes by whole values, not by a bit test: 7 contains all the bits of 3 and is
    // still refused, as is a policy that is not configured.
    for (std::optional<std::uint32_t> v :
         {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(0u), std::optional<std::uint32_t>(2u),
          std::optional<std::uint32_t>(7u)})
        EXPECT_FALSE(servicesMaySimulate(v));
    EXPECT_TRUE(servicesMaySimulate(1));
    EXPECT_TRUE(servicesMaySimulate(3));
}

// The session number in this text comes from the worker session handed to logLine, because the
// Send outcome carries none.
const std::string sent1 =
    "Ctrl+Alt+Del: SendSAS called for session 1, the console's and the worker's; SendSAS reports nothing "
    "back. "
    "The worker logs \"following the Winlogon desktop\" when the secure desktop takes the screen from "
    "another "
    "desktop; when it had the screen already, as at the sign-in screen, nothing more is logged, and only the "
    "viewer's picture shows what SendSAS did";
const std::string notConsoleTail = "; SendSAS goes to the console's session, not necessarily the one the "
                                   "viewer is watching, so it is called "
                                   "only while the two are the same -- ignored";

// The checks run in the order policy, worker, console, loaded. The read counts show where a
// decision stopped: without a worker the policy is read once and the console not at all.
TEST(WindowsSecureAttention, ServiceDecidesInRuleOrderAndLogsEachOutcome) {
    using U = std::optional<std::uint32_t>;
    struct Case {
        const char* name;
        U policy;
        U worker;
        U console;
        bool loaded;
        Outcome expected;
        int policyReads;
        int consoleReads;
        std::optional<std::string> line;
    };
    // NotConsole carries both sessions, so worker 2 with console 1 can be worded as two numbers,
    // while an empty console gets the wording that no session is attached.
    const Case cases[] = {
        {"policy 2",
         2u,
         1u,
         1u,
         true,
         {Outcome::NotAllowed{2u}},
         1,
         0,
         "Ctrl+Alt+Del: not produced -- the SoftwareSASGeneration policy is 2 (Ease of Access applications), "
         "which does not let services simulate the SAS; setting it to 1 or 3 is the owner's -- ignored"},
        {"no policy",
         U(),
         1u,
         1u,
         true,
         {Outcome::NotAllowed{U()}},
         1,
         0,
         "Ctrl+Alt+Del: not produced -- the SoftwareSASGeneration policy is not configured, which does not "
         "let "
         "services simulate the SAS; setting it to 1 or 3 is the owner's -- ignored"},
        {"no worker",
         1u,
         U(),
         1u,
         true,
         {Outcome::NoWorker{}},
         1,
         0,
         "Ctrl+Alt+Del: not produced -- no session worker is running -- ignored"},
        {"another session",
         3u,
         2u,
         1u,
         true,
         {Outcome::NotConsole{2, 1u}},
         1,
         1,
         "Ctrl+Alt+Del: not produced -- the worker is in session 2 but the console shows session 1" +
             notConsoleTail},
        {"no console",
         1u,
         2u,
         U(),
         true,
         {Outcome::NotConsole{2, U()}},
         1,
         1,
         "Ctrl+Alt+Del: not produced -- the worker is in session 2 but no session is attached to the "
         "console" +
             notConsoleTail},
        {"not loaded",
         1u,
         1u,
         1u,
         false,
         {Outcome::Unavailable{}},
         1,
         1,
         "Ctrl+Alt+Del: not produced -- SendSAS could not be loaded on this PC -- ignored"},
        {"send", 1u, 1u, 1u, true, {Outcome::Send{}}, 1, 1, sent1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Pacing for each row makes the request at time 10 the first one, so no row is
        // refused because of the row before it.
        Pacing pacing(Pacing::serviceInterval);
        int policyReads = 0, consoleReads = 0;
        // The callbacks capture by reference, so the counters go on adding up over the three calls
        // below.
        auto policy = [&] {
            ++policyReads;
            return c.policy;
        };
        auto console = [&] {
            ++consoleReads;
            return c.console;
        };
        auto outcome = serviceOutcome(pacing, 10, policy, c.worker, console, c.loaded);
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(policyReads, c.policyReads);
        EXPECT_EQ(consoleReads, c.consoleReads);
        // The worker session passed here must be the one used for the decision, or the line could
        // name a different session.
        EXPECT_EQ(logLine(outcome, c.worker), c.line);
        // The refused request still counts against the pacing, and nothing is read for a paced one.
        EXPECT_EQ(serviceOutcome(pacing, 10.5, policy, c.worker, console, c.loaded),
                  Outcome{Outcome::TooSoon{true}});
        // Just 0.6 s after the request at 10, this is the second drop in the same interval, so its
        // flag is false and no line would be logged.
        EXPECT_EQ(serviceOutcome(pacing, 10.6, policy, c.worker, console, c.loaded),
                  Outcome{Outcome::TooSoon{false}});
        EXPECT_EQ(policyReads, c.policyReads);
    }
    EXPECT_EQ(
        logLine({Outcome::TooSoon{true}}, 1u),
        "Ctrl+Alt+Del: asked again within 0.9 s of the last request -- ignored (further requests this soon "
        "are ignored without a line)");
    // No value means that nothing is to be logged, which is different from an empty line.
    EXPECT_EQ(logLine({Outcome::TooSoon{false}}, 1u), std::nullopt);
}

TEST(WindowsSessionLock, ShellsHoldTheirOperations) {
    // read() hands back what the stored callback returns, so a test can supply the answer without
    // asking the system.
    Reader reader{[] { return std::optional<bool>(true); }};
    EXPECT_EQ(reader.read(), true);
    Kept kept;
    kept.ask = [] { return std::optional<bool>(); };
    // The lock is held while the state is looked at. The callback set above has not been called,
    // so the empty value below is the initial state and not an answer from it.
    std::lock_guard guard(kept.lock);
    EXPECT_EQ(std::get<std::optional<bool>>(kept.state), std::nullopt);
}

} // namespace
