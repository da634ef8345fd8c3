#pragma once

// Google Test and the X fixtures first: Xlib's macros come after them.
#include "XvfbDisplay.h"

#include "LibVNCViewer.h"
#include "PrivateBus.h"
#include "ProgramFixture.h"

#include "x11/X11Connection.h"

#include <X11/Xatom.h>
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

    // The built tray, or the copy at `program`.
    std::unique_ptr<ServerProcess> startTray(bool byAgent = false, const ServerProcess::Variables& more = {},
                                             const std::string& program = QUENMIRE_TRAY_PATH) {
        ServerProcess::Variables variables{{"DISPLAY", xvfb.name()},
                                           {"XAUTHORITY", xvfb.authorityFile()},
                                           {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                           {"XDG_RUNTIME_DIR", home.path() + "/run"},
                                           {"QT_QPA_PLATFORM", "xcb"}};
        if (byAgent) variables["QUENMIRE_SERVER_LAUNCHED_BY"] = "agent";
        for (const auto& [name, value] : more)
            variables[name] = value;
        return std::make_unique<ServerProcess>(program, std::vector<std::string>{}, home.path(), variables);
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
        // The width and height of the first picture of its _NET_WM_ICON.
        std::pair<long, long> iconSize;
    };
    std::optional<PanelWindow> panelWindow() {
        auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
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
                    PanelWindow window{attributes.x,      attributes.y, attributes.width,
                                       attributes.height, "",           {0, 0}};
                    window.iconName = iconName(display, children[i]);
                    window.iconSize = iconSize(display, children[i]);
                    found = window;
                }
                if (name) XFree(name);
            }
            if (children) XFree(children);
            return found;
        });
    }

    bool panelShown() { return panelWindow().has_value(); }

    static std::pair<long, long> iconSize(Display* display, Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::pair<long, long> size{0, 0};
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 2, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data && format == 32 && count == 2) {
            const auto* numbers = reinterpret_cast<const long*>(data);
            size = {numbers[0], numbers[1]};
        }
        if (data) XFree(data);
        return size;
    }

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
        auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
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

    // Asks `done` every 50 ms, for up to 20 seconds, until it says yes.
    static bool eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // Waits, for up to 20 seconds, for such a window.
    std::optional<std::pair<int, int>> waitForWindow(const std::string& wanted, int least) {
        std::optional<std::pair<int, int>> centre;
        eventually([&] { return (centre = windowCentre(wanted, least)).has_value(); });
        return centre;
    }

    // A click of the first button at (x, y), as a person's.
    void clickAt(int x, int y) {
        auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
        connection->use([&](Display* display) {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XSync(display, False);
            return 0;
        });
    }

    // Waits, for up to 20 seconds, until the panel is shown or not.
    bool waitForPanel(bool shown = true) {
        return eventually([&] { return panelShown() == shown; });
    }

    // A tray host of Debian's at the top right of the test's display; with
    // a tint, a tray of that solid colour.
    std::unique_ptr<ServerProcess> startTrayHost(const std::string& tint = "") {
        std::vector<std::string> arguments{"--edge", "top",     "--align", "right",    "--widthtype",
                                           "pixel",  "--width", "100",     "--height", "24"};
        if (!tint.empty())
            arguments.insert(arguments.end(), {"--transparent", "true", "--alpha", "0", "--tint", tint});
        auto host = std::make_unique<ServerProcess>(
            "/usr/bin/trayer", arguments, home.path(),
            ServerProcess::Variables{{"DISPLAY", xvfb.name()}, {"XAUTHORITY", xvfb.authorityFile()}});
        EXPECT_TRUE(waitForWindow("panel", 1)) << "the tray host never showed\n" << host->log();
        return host;
    }

    // What another client gets when it tries to take the pointer and then
    // the keyboard (and lets go at once of what it got): GrabSuccess,
    // AlreadyGrabbed, ...
    std::pair<int, int> grabsTried() {
        auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
        return connection->use([](Display* display) {
            const Window root = DefaultRootWindow(display);
            const int pointer = XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync,
                                             GrabModeAsync, None, None, CurrentTime);
            if (pointer == GrabSuccess) XUngrabPointer(display, CurrentTime);
            const int keyboard =
                XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            if (keyboard == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
            XSync(display, False);
            return std::pair{pointer, keyboard};
        });
    }

    // Waits, for up to 20 seconds, until another client's grabs end so.
    bool waitForGrabs(int both) {
        return eventually([&] { return grabsTried() == std::pair{both, both}; });
    }

    // The middle of the first band of the panel that is mostly the accent
    // colour (the blue of the password row that asks for a password), in
    // screen coordinates.
    std::optional<std::pair<int, int>> accentBand(const PanelWindow& panel) {
        auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
        return connection->use([&](Display* display) -> std::optional<std::pair<int, int>> {
            XImage* image = XGetImage(display, DefaultRootWindow(display), panel.x, panel.y,
                                      static_cast<unsigned>(panel.width), static_cast<unsigned>(panel.height),
                                      AllPlanes, ZPixmap);
            if (!image) return std::nullopt;
            int first = -1, last = -1;
            for (int row = 0; row < panel.height && (last < 0 || last == row - 1); ++row) {
                int blue = 0;
                for (int column = 0; column < panel.width; ++column) {
                    const unsigned long pixel = XGetPixel(image, column, row);
                    const int r = int((pixel >> 16) & 0xff), b = int(pixel & 0xff);
                    if (b > 150 && b - r > 80) ++blue;
                }
                if (blue > panel.width / 2) {
                    if (first < 0) first = row;
                    last = row;
                }
            }
            XDestroyImage(image);
            if (first < 0) return std::nullopt;
            return std::pair{panel.x + panel.width / 2, panel.y + (first + last) / 2};
        });
    }

    // Presses and lets go of a key, as a person's.
    void pressKey(KeySym key) {
        auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
        connection->use([&](Display* display) {
            const KeyCode code = XKeysymToKeycode(display, key);
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            XSync(display, False);
            return 0;
        });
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
