/*
 * Compares the CommandLine parsed from a list of arguments with one built directly from a mode and
 * an optional problem. In the refused cases the mode falls back to Server{false}, the same as for
 * no arguments, so the problem has to be looked at before the mode.
 */
#include "server/CommandLine.h"

#include <gtest/gtest.h>

using namespace quenmire::server;

namespace {

using quenmire::server::CommandLine;
using Server = CommandLine::Server;
using Version = CommandLine::Version;

TEST(CommandLine, ParsesAtMostOneSwitch) {
    const std::string once = ": one of --synthetic, --setup and --version, once; nothing was started";
    const std::string notAnOption = " is not an option; nothing was started";
    struct Case {
        std::vector<std::string> arguments;
        CommandLine::Mode mode;
        std::optional<std::string> problem;
    };
    // An unknown argument is reported ahead of a surplus one, and just the first of them is named:
    // "-x", "--setup", "-y" complains of "-x". Switches match whole and in lower case, and an
    // empty argument is refused too, so its message starts with the space.
    const Case cases[] = {
        {{}, Server{false}, std::nullopt},
        {{"--synthetic"}, Server{true}, std::nullopt},
        {{"--setup"}, CommandLine::Setup{}, std::nullopt},
        {{"--version"}, Version{}, std::nullopt},
        {{"--setup", "--version"}, Server{false}, "--setup --version" + once},
        {{"--synthetic", "--synthetic"}, Server{false}, "--synthetic --synthetic" + once},
        {{"--setup", "-x"}, Server{false}, "-x" + notAnOption},
        {{"-x", "--setup", "-y"}, Server{false}, "-x" + notAnOption},
        {{"--help"}, Server{false}, "--help" + notAnOption},
        {{"--SETUP"}, Server{false}, "--SETUP" + notAnOption},
        {{"--set"}, Server{false}, "--set" + notAnOption},
        {{"--setup=yes"}, Server{false}, "--setup=yes" + notAnOption},
        {{""}, Server{false}, notAnOption},
        {{"synthetic"}, Server{false}, "synthetic" + notAnOption},
    };
    for (const auto& c : cases) {
        CommandLine options(c.arguments);
        EXPECT_EQ(options, CommandLine(c.mode, c.problem)) << (c.problem ? *c.problem : "no problem");
    }
}

TEST(CommandLine, HoldsTheUsageLine) {
    EXPECT_STREQ(CommandLine::usage,
                 "quenmire-server [--synthetic], quenmire-server --setup, or quenmire-server --version");
}

} // namespace
