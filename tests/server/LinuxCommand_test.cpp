/*
 * Runs LinuxCommand with pipes in place of the console and checks the exit status and both output
 * streams. A status means the command was dealt with on the spot; none means the caller still has
 * a server to run.
 */
#include "server/LinuxCommand.h"

#include "support/ServerVersion.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quenmire::support;
using namespace quenmire::server;

namespace {

using quenmire::server::CommandLine;
using quenmire::support::Console;
namespace LinuxCommand = quenmire::server::LinuxCommand;

struct Outcome {
    std::optional<int> status;
    std::string output;
    std::string errors;
};

Outcome runWith(const std::vector<std::string>& arguments) {
    int out[2], err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    // Nothing reads the pipes until run returns, so what it prints has to fit in their buffers.
    // The write ends must then be closed here, or the reads below would wait for an end of file
    // that does not come.
    auto status = LinuxCommand::run(CommandLine(arguments), Console{-1, out[1], err[1]}, {});
    ::close(out[1]);
    ::close(err[1]);
    auto drain = [](int fd) {
        std::string text;
        char buffer[256];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        return text;
    };
    return {status, drain(out[0]), drain(err[0])};
}

TEST(LinuxCommand, PrintsTheVersionOrTheProblemWithTheUsage) {
    Outcome version = runWith({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, quenmire::support::ServerVersion::commandLine() + "\n");
    EXPECT_EQ(version.errors, "");

    Outcome problem = runWith({"--help"});
    EXPECT_EQ(problem.status, 2);
    EXPECT_EQ(problem.output, "");
    // Standard output stays empty on a problem: message and usage line both go to the error
    // stream, with status 2.
    EXPECT_EQ(problem.errors,
              "quenmire-server: --help is not an option; nothing was started\n"
              "usage: quenmire-server [--synthetic], quenmire-server --setup, or quenmire-server "
              "--version\n");

    EXPECT_EQ(runWith({}).status, std::nullopt) << "running the server is the caller's";
    EXPECT_EQ(runWith({"--synthetic"}).status, std::nullopt);
}

} // namespace
