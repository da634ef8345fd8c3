/*
 * Checks that an event stays on one line: framed escapes line breaks and ends the text with a
 * single newline, and a ServerLog writes its lines in that form to the descriptor it is given.
 */
#include "server/ServerLog.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quenmire::server;

namespace {

using quenmire::server::ServerLog;

TEST(ServerLog, KeepsEveryEventOnOneLine) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"stopped", "stopped\n"},
        {"", "\n"},
        {"two\nlines", "two\\nlines\n"},
        {"ends in a break\r\n", "ends in a break\\r\\n\n"},
        {"tab\tand \xE2\x80\x94 dash", "tab\tand \xE2\x80\x94 dash\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerLog::framed(c.text), c.written) << c.text;
}

TEST(ServerLog, WritesWholeLinesToItsDescriptor) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        ServerLog log(fds[1]);
        log.line("first");
        log.line("second\nhalf");
    }
    ::close(fds[1]);
    std::string got;
    char buffer[64];
    ssize_t n;
    // Ends because the write end is closed above; otherwise the last read would block.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        got.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(got, "first\nsecond\\nhalf\n");
}

} // namespace
