/*
 * Checks the wording of the server's version and of the system it runs on. Functions given a
 * version or an os-release text are compared with exact results; those that read the running build
 * or machine are held to the stamp or to a fixed beginning.
 */
#include "editions/ServerVersion.h"

#include <gtest/gtest.h>

namespace {

namespace Version = RemoteFramebufferServer::ServerVersion;

TEST(ServerVersion, WordsTheStampedVersion) {
    // An ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(Version::stamped().has_value()) << "the build stamps its version";
    EXPECT_FALSE(Version::stamped()->empty());
    EXPECT_EQ(Version::commandLine(), "Quenmire Server " + *Version::stamped());

    EXPECT_EQ(Version::shown("1.0.3"), "Version 1.0.3");
    EXPECT_EQ(Version::commandLine("1.0.3"), "Quenmire Server 1.0.3");
    EXPECT_EQ(Version::shown(std::nullopt), "Version unknown");
    EXPECT_EQ(Version::commandLine(std::nullopt), "Quenmire Server (version unknown)");

    std::string line = Version::startLine("starting", "1.0.3");
    // rfind from position 0 can match only at the start, so this tests a prefix; the rest depends
    // on the machine.
    EXPECT_EQ(line.rfind("Quenmire Server 1.0.3 starting, on Linux", 0), 0U) << line;
}

TEST(ServerVersion, NamesTheSystemFromOsRelease) {
    struct Case {
        const char* name;
        std::optional<std::string> osRelease;
        std::string system;
    };
    // The key must begin its line. Quotes come off and backslash escapes are undone; an empty
    // value falls back to plain "Linux", just as a missing file does.
    const Case cases[] = {
        {"double quotes", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Linux Debian GNU/Linux 12 (bookworm)"},
        {"single quotes", "PRETTY_NAME='Fedora Linux 40'", "Linux Fedora Linux 40"},
        {"unquoted", "PRETTY_NAME=Arch", "Linux Arch"},
        {"escapes", "PRETTY_NAME=\"A \\\"quoted\\\" \\\\ name\"", "Linux A \"quoted\" \\ name"},
        {"carriage returns", "PRETTY_NAME=\"Alpine\"\r\n", "Linux Alpine"},
        {"a look-alike key", "MY_PRETTY_NAME=\"no\"\n#PRETTY_NAME=\"no\"\n", "Linux"},
        {"empty", "PRETTY_NAME=\"\"", "Linux"},
        {"no pretty name", "NAME=Debian\n", "Linux"},
        {"no file", std::nullopt, "Linux"},
    };
    for (const auto& c : cases) EXPECT_EQ(Version::systemFrom(c.osRelease), c.system) << c.name;
    EXPECT_EQ(Version::system().rfind("Linux", 0), 0U);
}

} // namespace
