// Google Test and the X fixtures first: Xlib's macros come after them.
#include "TrayProgram.h"

#include "LibVNCViewer.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ProgramTests {

namespace {

// A part of the screen, as the viewer sees it.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

std::string cut(const Picture& picture, const Area& area) {
    std::string part;
    for (int row = std::max(0, area.y); row < std::min(picture.height, area.y + area.height); ++row) {
        const auto from = std::size_t((row * picture.width + std::max(0, area.x)) * 3);
        const auto length =
            std::size_t(std::max(0, std::min(picture.width, area.x + area.width) - area.x) * 3);
        part.append(reinterpret_cast<const char*>(&picture.rgb[from]), length);
    }
    return part;
}

// How many of the part's pixels are a strong red: the watched symbol's, at
// full strength or near it.
int strongRed(const std::string& part) {
    int red = 0;
    for (std::size_t i = 0; i + 2 < part.size(); i += 3) {
        const auto r = static_cast<unsigned char>(part[i]), g = static_cast<unsigned char>(part[i + 1]),
                   b = static_cast<unsigned char>(part[i + 2]);
        if (r > 200 && g < 110 && b < 100) ++red;
    }
    return red;
}

// Whether every pixel of `middle` is that of `before` or of `after`: a
// picture captured while the symbol was being redrawn, part the frame before
// and part the next, which the next capture completes.
bool madeOf(const std::string& middle, const std::string& before, const std::string& after) {
    for (std::size_t i = 0; i + 2 < middle.size(); i += 3)
        if (middle.compare(i, 3, before, i, 3) != 0 && middle.compare(i, 3, after, i, 3) != 0) return false;
    return true;
}

// The pictures that show a whole frame, in the order they came: `seen`
// without those made of the one before and one of the next few other
// pictures, and without the last one, whose next is not known yet.
std::vector<std::string> wholeFrames(const std::vector<std::string>& seen) {
    constexpr std::size_t look = 3;
    std::vector<std::string> whole;
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        bool torn = false;
        for (std::size_t j = i + 1; j < seen.size() && j <= i + look && !whole.empty() && !torn; ++j)
            torn = seen[j] != seen[i] && madeOf(seen[i], whole.back(), seen[j]);
        if (!torn && (whole.empty() || whole.back() != seen[i])) whole.push_back(seen[i]);
    }
    return whole;
}

// While someone watches, the tray item breathes, and so does the main card's
// symbol in a panel that a person is at: the viewer sees each of them fade
// and come back in a few pictures, four of them again and again, each
// plainly fainter or stronger than the one before.
TEST_F(TrayProgram, AWatchingViewerSeesTheSymbolsBreatheInFourPictures) {
    setPassword(thePassword);
    saveSettings({"SharingWanted=bool:true"});
    struct Case {
        const char* name;
        // Where no tray is offered, the panel shows, active, at launch.
        bool tray;
    };
    for (const Case& c : {Case{"the tray item", true}, Case{"the panel's symbol", false}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ServerProcess> host;
        if (c.tray) host = startTrayHost();
        auto tray = startTray();
        ASSERT_TRUE(tray->waitForLine("sharing again: shared")) << tray->log();
        Area area;
        if (c.tray) {
            const auto item = waitForWindow("quenmire-tray", 2);
            ASSERT_TRUE(item) << tray->log();
            area = {item->first - 11, item->second - 11, 22, 22};
        } else {
            ASSERT_TRUE(waitForPanel()) << tray->log();
            const auto panel = panelWindow();
            ASSERT_TRUE(panel);
            // The card's symbol and the card around it, left of its words.
            area = {panel->x, panel->y, 70, 90};
        }

        LibVNCViewer viewer(thePassword);
        ASSERT_TRUE(viewer.connected()) << tray->log();
        // The pictures of the area in the order they came, each one other
        // than the one before, from the first with the watched symbol's red
        // on. The viewer's coming moves the card's content for a moment;
        // the last two rounds of six changes each (three down, three up)
        // are the breath's alone. A capture may fall within a redraw, and
        // its picture is not one of the breath's frames.
        constexpr std::size_t twoRounds = 12;
        std::vector<std::string> seen;
        int updates = -1;
        const bool breathed = viewer.readUntil(
            [&] {
                if (viewer.updates() == updates) return false;
                updates = viewer.updates();
                const std::string part = cut(viewer.picture(), area);
                if (seen.empty() && strongRed(part) == 0) return false;
                if (seen.empty() || seen.back() != part) seen.push_back(part);
                return wholeFrames(seen).size() > 2 * twoRounds;
            },
            30);
        ASSERT_TRUE(breathed) << seen.size() << " pictures\n" << tray->log();
        const std::vector<std::string> whole = wholeFrames(seen);
        const std::set<std::string> pictures(whole.end() - twoRounds - 1, whole.end());
        EXPECT_EQ(pictures.size(), 4u);
        std::vector<int> reds;
        for (const auto& picture : pictures)
            reds.push_back(strongRed(picture));
        std::sort(reds.begin(), reds.end());
        EXPECT_LT(reds.front(), reds.back() / 2) << "the faintest picture is plainly fainter";
        expectEndsInOrder(*tray);
    }
}

} // namespace

} // namespace ProgramTests
