#include "system/SignalfdTermination.h"

#include "support/StopSignals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

using namespace quenmire::system;

namespace {

using quenmire::system::SignalfdTermination;

// How the child goes on after the watch is set up.
enum class Script {
    // SIGTERM arrives before anyone watches.
    unwatched,
    // SIGTERM arrives while the watch is on: onTerminate runs.
    watched,
    // The ending has begun when SIGTERM arrives.
    endingBegun,
    // A first SIGTERM runs onTerminate and the process goes on; the ending
    // begins, and a second SIGTERM ends the process while the main thread
    // is blocked.
    secondDuringEnding,
    // SIGTERM arrives while the watch is on, and the main thread never gets
    // to begin the ending (it waits on an X server that does not answer).
    neverTakenIn,
};

// onTerminate's own mark, for the scripts where it must end the process.
constexpr int terminateRan = 7;
// The child gave up waiting: nothing ended it.
constexpr int nothingHappened = 3;

// Blocks until `fd` is readable, for at most ten seconds.
bool readable(int fd) {
    pollfd wait{fd, POLLIN, 0};
    return poll(&wait, 1, 10000) == 1;
}

[[noreturn]] void runChild(Script script, int signal) {
    quenmire::support::StopSignals::blockBeforeThreads();
    // The process ends inside this function, so the watch is never stopped.
    auto termination = script == Script::neverTakenIn ? std::make_unique<SignalfdTermination>(nullptr, 0.2)
                                                      : std::make_unique<SignalfdTermination>();
    int marks[2];
    if (pipe(marks) != 0) _exit(nothingHappened + 1);
    int markIn = marks[1];
    switch (script) {
    case Script::unwatched:
        break;
    case Script::watched:
        termination->watch([] { _exit(terminateRan); });
        break;
    case Script::neverTakenIn:
        termination->watch([] {});
        break;
    case Script::endingBegun:
        termination->watch([] { _exit(terminateRan); });
        termination->endingBegan();
        break;
    case Script::secondDuringEnding:
        termination->watch([markIn] {
            char mark = 't';
            if (write(markIn, &mark, 1) != 1) _exit(nothingHappened + 2);
        });
        kill(getpid(), signal);
        if (!readable(marks[0])) _exit(nothingHappened);
        termination->endingBegan();
        break;
    }
    kill(getpid(), signal);
    // The main thread blocks here, as it would waiting for a password write.
    int never[2];
    if (pipe(never) == 0) readable(never[0]);
    _exit(nothingHappened);
}

struct Case {
    std::string name;
    Script script;
    // -1: ended by the signal itself.
    int status;
};

// SIGTERM, Ctrl+C's SIGINT and a closed terminal's SIGHUP all end the run.
struct Signal {
    std::string name;
    int number;
};

class SignalfdTerminationEnding : public testing::TestWithParam<std::tuple<Case, Signal>> {};

TEST_P(SignalfdTerminationEnding, EndsTheProcessAsTheWatchStands) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto& [script, signal] = GetParam();
    if (script.status < 0) {
        EXPECT_EXIT(runChild(script.script, signal.number), testing::KilledBySignal(signal.number), "");
    } else {
        EXPECT_EXIT(runChild(script.script, signal.number), testing::ExitedWithCode(script.status), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SignalfdTerminationEnding,
    testing::Combine(
        testing::Values(Case{"BeforeTheWatchExitsWithZero", Script::unwatched, 0},
                        Case{"WhileWatchedRunsOnTerminate", Script::watched, terminateRan},
                        Case{"NotTakenInByTheMainThreadExitsWithZero", Script::neverTakenIn, 0},
                        Case{"OnceTheEndingBeganEndsAsTheSignalDoes", Script::endingBegun, -1},
                        Case{"ASecondOneDuringTheEndingEndsAsTheSignalDoes", Script::secondDuringEnding, -1}),
        testing::Values(Signal{"Sigterm", SIGTERM}, Signal{"Sigint", SIGINT}, Signal{"Sighup", SIGHUP})),
    [](const testing::TestParamInfo<std::tuple<Case, Signal>>& named) {
        return std::get<0>(named.param).name + "On" + std::get<1>(named.param).name;
    });

} // namespace
