// Google Test and the X fixtures first: Xlib's macros come after them.
#include "TrayProgram.h"

#include "OutsideProgram.h"
#include "TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace ProgramTests {

namespace {

using TestSupport::TemporaryFolder;

// This build installed as a person installs it, into a prefix of the
// test's own that holds a space, with an opener of the test's own in place
// of the desktop's: a script that keeps the address it is asked to open.
class InstalledTray : public TrayProgram {
  protected:
    TemporaryFolder top;
    const std::string prefix = top / "Quenmire Server";
    const std::string guide = prefix + "/share/doc/quenmire-server/Guide.html";
    const std::string opened = top / "opened";

    void SetUp() override {
        TrayProgram::SetUp();
        const auto install =
            TestSupport::runProgram({QUENMIRE_CMAKE, "--install", QUENMIRE_BUILD, "--prefix", prefix});
        ASSERT_EQ(install.status, 0) << install.output;
        std::filesystem::create_directory(top / "bin");
        const std::string opener =
            top.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
        chmod(opener.c_str(), 0755);
    }

    std::unique_ptr<ServerProcess> startInstalledTray() {
        const char* path = std::getenv("PATH");
        return startTray(false, {{"PATH", top / "bin" + ":" + (path ? path : "/usr/bin:/bin")}},
                         prefix + "/bin/quenmire-tray");
    }

    // The bands of rows of the panel that hold something other than its
    // background (the colour of its bottom corner), top to bottom, as
    // (first row, last row) on the screen.
    std::vector<std::pair<int, int>> bands(const PanelWindow& panel) {
        auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
        return connection->use([&](Display* display) {
            std::vector<std::pair<int, int>> found;
            XImage* image = XGetImage(display, DefaultRootWindow(display), panel.x, panel.y,
                                      static_cast<unsigned>(panel.width), static_cast<unsigned>(panel.height),
                                      AllPlanes, ZPixmap);
            if (!image) return found;
            const unsigned long ground = XGetPixel(image, 1, panel.height - 2);
            auto differs = [&](unsigned long pixel) {
                for (int shift : {0, 8, 16}) {
                    const int a = int((pixel >> shift) & 0xff), b = int((ground >> shift) & 0xff);
                    if (a - b > 40 || b - a > 40) return true;
                }
                return false;
            };
            for (int row = 0; row < panel.height; ++row) {
                bool ink = false;
                for (int column = 0; column < panel.width && !ink; ++column)
                    ink = differs(XGetPixel(image, column, row));
                if (!ink) continue;
                if (!found.empty() && found.back().second == panel.y + row - 1)
                    found.back().second = panel.y + row;
                else
                    found.emplace_back(panel.y + row, panel.y + row);
            }
            XDestroyImage(image);
            return found;
        });
    }

    struct Settled {
        PanelWindow panel;
        std::vector<std::pair<int, int>> bands;
    };
    // The panel and its bands once it has read that no password is saved
    // (its password row is the blue band that asks for one), has grown to
    // hold that (the last band, the version, whole, with the panel's margin
    // beneath it) and is drawn: the same on two looks in a row.
    Settled settledPanel() {
        Settled found;
        std::vector<std::pair<int, int>> before;
        const bool settled = waitForPanel(true) && eventually([&] {
                                 const auto panel = panelWindow();
                                 if (!panel || !accentBand(*panel)) return false;
                                 before = std::exchange(found, Settled{*panel, bands(*panel)}).bands;
                                 return !found.bands.empty() && found.bands == before &&
                                        panel->y + panel->height - 1 - found.bands.back().second >= 10;
                             });
        EXPECT_TRUE(settled) << "the panel never showed whole";
        return found;
    }

    // The addresses the opener was asked for, each line whole.
    std::vector<std::string> openedAddresses() const {
        std::vector<std::string> lines;
        const std::string text = TemporaryFolder::read(opened);
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
};

// The footer's links and the version are the last three bands of the
// panel: the guide link, when there is one, is the third from the bottom.
TEST_F(InstalledTray, TheFootersGuideLinkOpensTheInstalledGuideByItsFileAddress) {
    auto tray = startInstalledTray();
    const Settled shown = settledPanel();
    ASSERT_GE(shown.bands.size(), 3u) << tray->log();
    const auto link = shown.bands[shown.bands.size() - 3];
    clickAt(shown.panel.x + shown.panel.width / 2, (link.first + link.second) / 2);

    EXPECT_TRUE(eventually([&] { return !openedAddresses().empty(); })) << tray->log();
    EXPECT_EQ(openedAddresses(),
              std::vector<std::string>{"file://" + top.path() +
                                       "/Quenmire%20Server/share/doc/quenmire-server/Guide.html"});
    EXPECT_TRUE(waitForPanel(true)) << "the panel stays, and the tray runs on";
    expectEndsInOrder(*tray);

    // Without its guide the same install offers no link: the footer is one
    // band shorter.
    std::filesystem::remove(guide);
    auto without = startInstalledTray();
    const Settled shownWithout = settledPanel();
    EXPECT_EQ(shownWithout.bands.size() + 1, shown.bands.size()) << without->log();
    EXPECT_LT(shownWithout.panel.height, shown.panel.height);
    expectEndsInOrder(*without);
    EXPECT_EQ(openedAddresses().size(), 1u);
}

} // namespace

} // namespace ProgramTests
