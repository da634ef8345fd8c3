/*
 * Checks how the guide's location is worked out from plain strings: the folder is found from the
 * program's own path, the file name is appended to it, and the result is turned into a file
 * address. No guide has to exist on disk for the tests.
 */
#include "tray/GuidePage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace GuidePage = quenmire::tray::GuidePage;

TEST(GuidePage, IsTheGuideNamedAsThePanelNamesIt) {
    EXPECT_EQ(GuidePage::fileName(), "Guide.html");
    EXPECT_EQ(GuidePage::path("/usr/share/doc/quenmire-server"), "/usr/share/doc/quenmire-server/Guide.html");
}

// The program's name is dropped and the relative path is resolved from what is left:
// "/usr/local/bin/quenmire-tray" gives "/usr/local/bin", ".." climbs to "/usr/local", and
// "share/doc/quenmire-server" is added.
TEST(GuidePage, LiesInTheDocumentationFolderOfTheProgramsOwnInstall) {
    const std::string fromBin = "../share/doc/quenmire-server";
    struct Case {
        const char* program;
        // Empty when the program path is not absolute or, as with "/", names no program.
        std::optional<std::string> folder;
    };
    for (const auto& c : {
             Case{"/home/me/.local/bin/quenmire-tray", "/home/me/.local/share/doc/quenmire-server"},
             Case{"/usr/local/bin/quenmire-tray", "/usr/local/share/doc/quenmire-server"},
             Case{"/tmp/Quenmire Server/bin/quenmire-tray", "/tmp/Quenmire Server/share/doc/quenmire-server"},
             // Nothing above the root to climb to.
             Case{"/quenmire-tray", "/share/doc/quenmire-server"},
             // No place to start from: no guide, rather than one found
             // relative to wherever the program was started.
             Case{"", std::nullopt},
             Case{"quenmire-tray", std::nullopt},
             Case{"build/programs/quenmire-tray", std::nullopt},
             Case{"/", std::nullopt},
         }) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(GuidePage::folderBeside(c.program, fromBin), c.folder);
    }
}

// Letters, digits, "/", "-", "_", "." and "~" stay as they are, and the other bytes tried here
// become "%" and two upper-case hex digits. The percent sign is encoded too: "100%20" becomes
// "100%2520", which decodes back to the same name and not to one with a space. "ë" is two bytes in
// UTF-8 and so becomes "%C3%AB".
TEST(GuidePage, AddressesTheFileSoThatTheOpenerFindsTheSameFile) {
    struct Case {
        std::string path;
        std::string address;
    };
    for (const auto& c : {
             Case{"/usr/share/doc/quenmire-server/Guide.html",
                  "file:///usr/share/doc/quenmire-server/Guide.html"},
             Case{"/home/me/Quenmire Server/Guide.html", "file:///home/me/Quenmire%20Server/Guide.html"},
             // Already-encoded-looking text stays text.
             Case{"/opt/100%20/Guide.html", "file:///opt/100%2520/Guide.html"},
             // Neither a query nor a fragment.
             Case{"/opt/a?b#c/Guide.html", "file:///opt/a%3Fb%23c/Guide.html"},
             Case{"/opt/a;b&c'd\"e+f=g,h:i@j/Guide.html",
                  "file:///opt/a%3Bb%26c%27d%22e%2Bf%3Dg%2Ch%3Ai%40j/Guide.html"},
             Case{"/opt/a-b_c.d~e/Guide.html", "file:///opt/a-b_c.d~e/Guide.html"},
             // Byte by byte, whether or not the name is UTF-8.
             Case{"/home/zoë/Guide.html", "file:///home/zo%C3%AB/Guide.html"},
             Case{"/home/\xff\x01/Guide.html", "file:///home/%FF%01/Guide.html"},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GuidePage::fileAddress(c.path), c.address);
    }
}

} // namespace
