#pragma once

// Google Test and the X fixtures first: Xlib's macros come after them.
#include "XvfbDisplay.h"

#include "LibVNCViewer.h"
#include "PrivateBus.h"
#include "ProgramFixture.h"

#include "linux/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>

namespace ProgramTests {

// quenmire-tray copies in one home, on a private session bus and an Xvfb of
// the test's own, inside the test's network namespace.
class TrayProgram : public ServerProgram {
  protected:
    LinuxTests::XvfbDisplay xvfb;
    LinuxTests::PrivateBus bus;

    void SetUp() override {
        std::filesystem::create_directories(home.path() + "/run");
        std::filesystem::permissions(home.path() + "/run", std::filesystem::perms::owner_all);
    }

    // Stores the settings as "Key=type:value" lines, owner-only.
    void saveSettings(const std::vector<std::string>& lines) {
        const std::string folder = home.path() + "/.config/quenmire";
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(home.path() + "/.config", std::filesystem::perms::owner_all);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        std::ofstream file(folder + "/settings");
        for (const auto& line : lines)
            file << line << "\n";
        file.close();
        std::filesystem::permissions(folder + "/settings", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
    }

    std::unique_ptr<ServerProcess> startTray(bool byAgent = false,
                                             const ServerProcess::Variables& more = {}) {
        ServerProcess::Variables variables{{"DISPLAY", xvfb.name()},
                                           {"XAUTHORITY", xvfb.authorityFile()},
                                           {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                           {"XDG_RUNTIME_DIR", home.path() + "/run"},
                                           {"QT_QPA_PLATFORM", "xcb"}};
        if (byAgent) variables["QUENMIRE_SERVER_LAUNCHED_BY"] = "agent";
        variables.insert(more.begin(), more.end());
        return std::make_unique<ServerProcess>(QUENMIRE_TRAY_PATH, std::vector<std::string>{}, home.path(),
                                               variables);
    }

    // The shown window titled as the panel: where it lies on the screen and
    // its icon text (which stands for the tray item's label where no tray
    // is offered); none while no such window is shown.
    struct PanelWindow {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        std::string iconName;
    };
    std::optional<PanelWindow> panelWindow() {
        auto connection = RemoteFramebufferServer::X11Connection::open(xvfb.name(), xvfb.authority());
        return connection->use([](Display* display) -> std::optional<PanelWindow> {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            std::optional<PanelWindow> found;
            if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
                return found;
            for (unsigned i = 0; i < count && !found; ++i) {
                XWindowAttributes attributes;
                char* name = nullptr;
                if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable && XFetchName(display, children[i], &name) != 0 &&
                    name && std::string(name) == "Quenmire Server") {
                    PanelWindow window{attributes.x, attributes.y, attributes.width, attributes.height, ""};
                    window.iconName = iconName(display, children[i]);
                    found = window;
                }
                if (name) XFree(name);
            }
            if (children) XFree(children);
            return found;
        });
    }

    bool panelShown() { return panelWindow().has_value(); }

    // The window's _NET_WM_ICON_NAME (UTF-8), as Qt sets it.
    static std::string iconName(Display* display, Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON_NAME", False), 0, 1024,
                               False, XInternAtom(display, "UTF8_STRING", False), &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 8)
            name.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return name;
    }

    // The centre on the screen of a viewable window whose class hint's name
    // is `wanted`, at least `least` levels below the root (1: a top-level
    // window; 2: the tray item's window inside a tray host).
    std::optional<std::pair<int, int>> windowCentre(const std::string& wanted, int least) {
        auto connection = RemoteFramebufferServer::X11Connection::open(xvfb.name(), xvfb.authority());
        return connection->use([&](Display* display) -> std::optional<std::pair<int, int>> {
            std::function<std::optional<std::pair<int, int>>(Window, int)> search =
                [&](Window window, int depth) -> std::optional<std::pair<int, int>> {
                Window root = 0, parent = 0;
                Window* children = nullptr;
                unsigned count = 0;
                std::optional<std::pair<int, int>> found;
                if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return found;
                for (unsigned i = 0; i < count && !found; ++i) {
                    XWindowAttributes attributes;
                    XClassHint hint{nullptr, nullptr};
                    if (depth + 1 >= least && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                        attributes.map_state == IsViewable &&
                        XGetClassHint(display, children[i], &hint) != 0 && hint.res_name &&
                        std::string(hint.res_name) == wanted) {
                        int x = 0, y = 0;
                        Window child = 0;
                        XTranslateCoordinates(display, children[i], DefaultRootWindow(display),
                                              attributes.width / 2, attributes.height / 2, &x, &y, &child);
                        found = std::pair{x, y};
                    }
                    if (hint.res_name) XFree(hint.res_name);
                    if (hint.res_class) XFree(hint.res_class);
                    if (!found) found = search(children[i], depth + 1);
                }
                if (children) XFree(children);
                return found;
            };
            return search(DefaultRootWindow(display), 0);
        });
    }

    // Waits, for up to 20 seconds, for such a window.
    std::optional<std::pair<int, int>> waitForWindow(const std::string& wanted, int least) {
        std::optional<std::pair<int, int>> centre;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(centre = windowCentre(wanted, least)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return centre;
    }

    // A click of the first button at (x, y), as a person's.
    void clickAt(int x, int y) {
        auto connection = RemoteFramebufferServer::X11Connection::open(xvfb.name(), xvfb.authority());
        connection->use([&](Display* display) {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XSync(display, False);
            return 0;
        });
    }

    // Waits, for up to 20 seconds, until the panel is shown or not.
    bool waitForPanel(bool shown) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (panelShown() == shown) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Waits, for up to 20 seconds, for the panel to show.
    bool waitForPanel() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (panelShown()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    static void expectEndsInOrder(ServerProcess& tray, int signal = SIGTERM) {
        EXPECT_EQ(tray.stop(signal), 0) << tray.log();
        EXPECT_TRUE(tray.logged("ending (terminate): ")) << tray.log();
    }
};

// Writes the picture as a PPM file, for a look after a failure.
inline void keepPicture(const Picture& picture, const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    file.write(reinterpret_cast<const char*>(picture.rgb.data()), std::streamsize(picture.rgb.size()));
}

} // namespace ProgramTests
