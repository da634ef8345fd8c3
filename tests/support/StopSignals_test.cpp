#include "support/StopSignals.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <poll.h>
#include <signal.h>

using namespace quenmire::support;

namespace {

using quenmire::support::StopSignals;

bool readable(int fd) {
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, 0) == 1;
}

// raise() sends to this thread alone, which holds the signals blocked while
// the watcher exists, so nothing but its descriptor ever sees them.
TEST(StopSignals, TakesEachStopSignalByNameAndNothingElse) {
    struct Case {
        int signal;
        std::optional<std::string> taken;
    };
    const Case cases[] = {
        {SIGTERM, "SIGTERM"},
        {SIGINT, "SIGINT"},
        {SIGHUP, "SIGHUP"},
        // Not one of them: left to its handler, here one that does nothing.
        {SIGUSR1, std::nullopt},
    };
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGUSR1, &ignore, &previous);
    {
        StopSignals signals;
        EXPECT_EQ(signals.take(), std::nullopt) << "none waits";
        for (const Case& c : cases) {
            ASSERT_EQ(raise(c.signal), 0);
            EXPECT_EQ(readable(signals.fd()), c.taken.has_value()) << strsignal(c.signal);
            EXPECT_EQ(signals.take(), c.taken) << strsignal(c.signal);
            EXPECT_FALSE(readable(signals.fd())) << strsignal(c.signal) << ": taken";
        }
    }
    sigaction(SIGUSR1, &previous, nullptr);
}

} // namespace
