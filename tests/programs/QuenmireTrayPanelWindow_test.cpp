// Google Test and the X fixtures first: Xlib's macros come after them.
#include "TrayProgram.h"
#include "WindowManager.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ProgramTests {

namespace {

using Shown = WindowManager::Shown;

// What the window manager shows of the panel, for a failure's message.
std::string described(const std::optional<Shown>& panel) {
    if (!panel) return "not managed";
    return std::string(panel->viewable ? "mapped" : "not mapped") + ", WM_STATE " +
           std::to_string(panel->wmState) + (panel->hidden ? ", hidden" : "") +
           (panel->active ? ", active" : ", not active") +
           (panel->onTop ? ", on top" : ", beneath another window");
}

// Where no tray is offered, the panel is the application's only window: a
// person who made it an icon, closed it or lost it beneath other windows
// gets it back, in front of them, by starting the application again (from
// a terminal or its menu entry), with or without a task bar. The window
// manager lets a window come in front only for a request no older than the
// person's last action: the running copy asks with the time of the second
// launch, its launcher's where a launcher gave it a startup identity.
TEST_F(TrayProgram, StartingItAgainBringsThePanelBackRaisedAndActive) {
    WindowManager manager(xvfb, home.path());
    ASSERT_TRUE(eventually([&] { return manager.managing(); })) << manager.log();
    auto tray = startTray();
    ASSERT_TRUE(tray->waitForLine("the start-at-login entry at launch: ")) << tray->log();

    std::optional<Shown> panel;
    const auto panelComes = [&](const std::function<bool(const std::optional<Shown>&)>& wanted) {
        return eventually([&] {
            panel = manager.find("Quenmire Server");
            return wanted(panel);
        });
    };
    const auto inFront = [](const std::optional<Shown>& p) {
        return p && p->viewable && p->wmState == NormalState && !p->hidden && p->active && p->onTop;
    };
    ASSERT_TRUE(panelComes(inFront)) << "the panel shows at launch, in front\n"
                                     << tray->log() << manager.log();
    // The window manager makes a new window active as it maps it; the
    // program asks for that too once it has seen its window mapped, which a
    // busy machine may leave until after the test has put the panel away.
    // Its first drawing comes after that request.
    ASSERT_TRUE(eventually([&] { return manager.showsAccent(panel->window); }))
        << "the panel is never drawn\n"
        << tray->log();

    struct Case {
        const char* name;
        std::function<void(Window)> putAway;
        std::function<bool(const std::optional<Shown>&)> away;
        // Started from a launcher, with a startup identity of its own.
        bool byLauncher;
    };
    const auto iconic = [](const std::optional<Shown>& p) {
        return p && !p->viewable && p->wmState == IconicState && p->hidden && !p->active;
    };
    const std::vector<Case> cases{
        {"made an icon", [&](Window w) { manager.minimise(w); }, iconic, false},
        {"closed", [&](Window w) { manager.close(w); }, [](const std::optional<Shown>& p) { return !p; },
         true},
        {"beneath another window", [&](Window) { manager.activate(manager.open("work")); },
         [](const std::optional<Shown>& p) { return p && p->viewable && !p->active && !p->onTop; }, true},
        {"made an icon, then started from a launcher", [&](Window w) { manager.minimise(w); }, iconic, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(panel);
        c.putAway(panel->window);
        ASSERT_TRUE(panelComes(c.away)) << "the panel is " << described(panel) << "\n" << tray->log();

        // A launcher's identity carries the time of the person's click.
        const std::string launch = c.byLauncher ? "launcher-" + std::to_string(panel ? panel->window : 0) +
                                                      "_TIME" + std::to_string(manager.serverTime())
                                                : "";
        auto second = startTray(false, c.byLauncher ? ServerProcess::Variables{{"DESKTOP_STARTUP_ID", launch}}
                                                    : ServerProcess::Variables{});
        EXPECT_EQ(second->waitForExit(), 0) << second->log();
        EXPECT_TRUE(second->logged("launched as the app: showOtherCopyAndExit")) << second->log();
        ASSERT_TRUE(panelComes(inFront)) << "the panel is " << described(panel) << "\n" << tray->log();
        const std::string identity = manager.text(panel->window, "_NET_STARTUP_ID");
        if (c.byLauncher) {
            EXPECT_EQ(identity, launch) << "the window says which launch it answered";
        } else {
            EXPECT_TRUE(identity.starts_with("quenmire-tray-")) << identity;
        }
    }

    expectEndsInOrder(*tray);
}

} // namespace

} // namespace ProgramTests
