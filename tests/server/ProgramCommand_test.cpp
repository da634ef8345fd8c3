/*
 * Checks how the server names itself in the commands it tells people to type.
 * ProgramCommand::choose settles on the bare name or a full path by comparing the program's own
 * path with what PATH would run, said puts that choice into a line, and a ServerLog given the
 * command does the same to what it writes. Files stands in for the file system, so the choice does
 * not depend on what is installed.
 */
#include "server/ProgramCommand.h"

#include "server/ServerLog.h"

#include <gtest/gtest.h>

#include <map>

#include <unistd.h>

using namespace quenmire::server;

namespace {

using quenmire::server::ProgramCommand;

// Where a shell would find each program: the files that exist, resolved.
struct Files {
    std::map<std::string, std::string> resolved;
    std::optional<std::string> operator()(const std::string& path) const {
        auto found = resolved.find(path);
        // A path not listed counts as a file that does not exist.
        if (found == resolved.end()) return std::nullopt;
        return found->second;
    }
};

TEST(ProgramCommand, NamesTheProgramOnlyWhereThePathRunsThisCopy) {
    const std::string built = "/src/quenmire/build/server/programs/quenmire-server/quenmire-server";
    // The second entry acts as a link: looking in /home/u/.local/bin leads to
    // /opt/q/quenmire-server, which is the path to compare with the program's own.
    const Files installed{{{"/usr/local/bin/quenmire-server", "/usr/local/bin/quenmire-server"},
                           {"/home/u/.local/bin/quenmire-server", "/opt/q/quenmire-server"}}};
    struct Case {
        std::string why;
        std::optional<std::string> self;
        std::optional<std::string> path;
        std::string program;
    };
    // In the case of another copy, /usr/local/bin comes first and resolves to a different file, so
    // the full path is needed although a later entry does lead to this copy. In the last case the
    // quote in "it's" closes the quoting, is escaped, and opens it again.
    const Case cases[] = {
        {"installed, first on PATH", "/usr/local/bin/quenmire-server", "/usr/bin:/usr/local/bin",
         "quenmire-server"},
        {"reached through a link on PATH", "/opt/q/quenmire-server", "/home/u/.local/bin:/usr/bin",
         "quenmire-server"},
        {"built by scripts/run, off PATH", built, "/usr/local/bin:/usr/bin", built},
        {"another copy comes first on PATH", "/opt/q/quenmire-server", "/usr/local/bin:/home/u/.local/bin",
         "/opt/q/quenmire-server"},
        {"no PATH", built, std::nullopt, built},
        {"relative and empty entries are passed over", built, ":.:bin", built},
        {"its own path unknown", std::nullopt, "/usr/bin", "quenmire-server"},
        {"a path a shell would split", "/home/u/My Builds/it's/quenmire-server", "/usr/bin",
         "'/home/u/My Builds/it'\\''s/quenmire-server'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramCommand::choose(c.self, c.path, installed).program, c.program) << c.why;
}

TEST(ProgramCommand, SaysTheCommandsTheWayThatRunsThisCopy) {
    const ProgramCommand built{"/b/quenmire-server"};
    // The name changes only where it is a command to type. It stays where the sentence is about
    // the server, and where it names the systemd unit.
    const std::pair<std::string, std::string> cases[] = {
        {"Set one with: quenmire-server --setup", "Set one with: /b/quenmire-server --setup"},
        {"set one with quenmire-server --setup, then run quenmire-server again",
         "set one with /b/quenmire-server --setup, then run /b/quenmire-server again"},
        {"a password set in quenmire-tray's panel is kept in the keyring, which quenmire-server does not "
         "read",
         "a password set in quenmire-tray's panel is kept in the keyring, which quenmire-server does not "
         "read"},
        {"start quenmire-server again with QUENMIRE_ALLOW_ANY_ADDRESS=1 in its environment",
         "start /b/quenmire-server again with QUENMIRE_ALLOW_ANY_ADDRESS=1 in its environment"},
        {"start the server again: systemctl --user restart quenmire-server",
         "start the server again: systemctl --user restart quenmire-server"},
    };
    for (const auto& [line, said] : cases) {
        EXPECT_EQ(built.said(line), said);
        EXPECT_EQ(ProgramCommand{}.said(line), line) << "by name where PATH finds it";
    }
}

TEST(ProgramCommand, TheLogSaysItsLinesThatWay) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        ServerLog log(fds[1], ProgramCommand{"/b/quenmire-server"});
        log.line("Set one with: quenmire-server --setup");
    }
    ::close(fds[1]);
    char buffer[128];
    // One read is enough for this short line. The write end is closed by now, so an empty pipe
    // would give 0 instead of blocking.
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    EXPECT_EQ(std::string(buffer, n > 0 ? std::size_t(n) : 0), "Set one with: /b/quenmire-server --setup\n");
}

} // namespace
