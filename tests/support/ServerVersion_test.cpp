/*
 * Checks the wording of the version and system texts. Most cases pass their inputs in, so the
 * expected text is the same on any build or machine; calls without arguments use the real values
 * and are compared with each other or by their opening words only.
 */
#include "support/ServerVersion.h"

#include <gtest/gtest.h>

using namespace quenmire::support;
using namespace quenmire::support::ServerVersion;

namespace {

namespace Version = quenmire::support::ServerVersion;

TEST(ServerVersion, WordsTheStampedVersion) {
    // A fatal check, because the lines below dereference the optional.
    ASSERT_TRUE(Version::stamped().has_value()) << "the build stamps its version";
    EXPECT_FALSE(Version::stamped()->empty());
    EXPECT_EQ(Version::commandLine(), "Quenmire Server " + *Version::stamped());

    EXPECT_EQ(Version::shown("1.0.3"), "Version 1.0.3");
    EXPECT_EQ(Version::commandLine("1.0.3"), "Quenmire Server 1.0.3");
    EXPECT_EQ(Version::shown(std::nullopt), "Version unknown");
    EXPECT_EQ(Version::commandLine(std::nullopt), "Quenmire Server (version unknown)");

    std::string line = Version::startLine("starting", "1.0.3");
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // rest of the line, which may differ between machines, open.
    EXPECT_EQ(line.rfind("Quenmire Server 1.0.3 starting, on Linux", 0), 0U) << line;
}

// The table fixes an order of preference: a non-empty pretty name, then a non-empty kernel
// release, then plain "Linux". An empty string counts as missing in both places.
TEST(ServerVersion, NamesTheSystemFromOsRelease) {
    struct Case {
        const char* name;
        std::optional<std::string> osRelease;
        std::optional<std::string> kernelRelease;
        std::string system;
    };
    // The wanted key stands between two others, so taking the first line, or any key ending in
    // NAME, would give "Debian" alone and fail.
    const std::string debian = "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
    const Case cases[] = {
        {"double quotes", debian, std::nullopt, "Linux Debian GNU/Linux 12 (bookworm)"},
        {"the pretty name over the kernel", debian, "6.1.0-18-amd64", "Linux Debian GNU/Linux 12 (bookworm)"},
        {"single quotes", "PRETTY_NAME='Fedora Linux 40'", std::nullopt, "Linux Fedora Linux 40"},
        {"unquoted", "PRETTY_NAME=Arch", std::nullopt, "Linux Arch"},
        {"escapes", "PRETTY_NAME=\"A \\\"quoted\\\" \\\\ name\"", std::nullopt, "Linux A \"quoted\" \\ name"},
        {"carriage returns", "PRETTY_NAME=\"Alpine\"\r\n", std::nullopt, "Linux Alpine"},
        {"a look-alike key", "MY_PRETTY_NAME=\"no\"\n#PRETTY_NAME=\"no\"\n", std::nullopt, "Linux"},
        {"empty", "PRETTY_NAME=\"\"", std::nullopt, "Linux"},
        {"empty, with a kernel", "PRETTY_NAME=\"\"", "6.1.0-18-amd64", "Linux 6.1.0-18-amd64"},
        {"no pretty name", "NAME=Debian\n", std::nullopt, "Linux"},
        {"no file", std::nullopt, std::nullopt, "Linux"},
        {"no file, with a kernel", std::nullopt, "6.12.9", "Linux 6.12.9"},
        {"no file, an empty kernel release", std::nullopt, "", "Linux"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Version::systemFrom(c.osRelease, c.kernelRelease), c.system) << c.name;
    EXPECT_EQ(Version::system().rfind("Linux", 0), 0U);
}

} // namespace
