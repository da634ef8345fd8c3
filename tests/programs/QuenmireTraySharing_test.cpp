// Google Test and the X fixtures first: Xlib's macros come after them.
#include "TestWindow.h"
#include "TrayProgram.h"
#include "TypingScenarios.h"

#include "InputFlood.h"
#include "LibVNCViewer.h"
#include "PointerImage.h"
#include "Sanitizers.h"
#include "ScreenPainter.h"
#include "TypingViewer.h"
#include "WireClients.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <thread>

namespace ProgramTests {

namespace {

enum class Program { tray, server };

std::string programName(const testing::TestParamInfo<Program>& info) {
    return info.param == Program::tray ? "tray" : "server";
}

void PrintTo(Program program, std::ostream* out) {
    *out << (program == Program::tray ? "quenmire-tray" : "quenmire-server");
}

// What the real programs do with a viewer on an X display of the test's
// own: the keys, the clipboard, the file drop, and the desktops they must
// not share. Both share the screen one way, so every case runs through
// quenmire-tray and through quenmire-server alike.
class OneWayToShare : public TrayProgram, public testing::WithParamInterface<Program> {
  protected:
    // The program under test, quenmire-tray or quenmire-server.
    std::unique_ptr<ServerProcess> program;
    // For the tray while it shares: a tray to sit in, so that its launch
    // opens no panel window that would take the test window's keys.
    std::unique_ptr<ServerProcess> trayHost;

    // The program started with the password saved; the tray as a person
    // left it, with sharing wanted.
    void startProgram(const ServerProcess::Variables& more = {}) {
        setPassword(thePassword);
        if (GetParam() == Program::tray) {
            saveSettings({"SharingWanted=bool:true"});
            program = startTray(false, more);
        } else {
            ServerProcess::Variables variables{{"DISPLAY", xvfb.name()},
                                               {"XAUTHORITY", xvfb.authorityFile()}};
            for (const auto& [name, value] : more)
                variables[name] = value;
            program = std::make_unique<ServerProcess>(std::vector<std::string>{}, home.path(), variables);
        }
    }

    // Started and ready for viewers. quenmire-server says that it shares
    // this screen before its keyboard and clipboard are open, and lets
    // viewers in once all three are.
    void startSharing(const ServerProcess::Variables& more = {}) {
        if (GetParam() == Program::tray) trayHost = startTrayHost();
        startProgram(more);
        ASSERT_TRUE(program->waitForLine(GetParam() == Program::tray ? "sharing again: shared"
                                                                     : "clipboard shared (both directions)"))
            << program->log();
    }

    // A viewer that has read its first picture.
    std::unique_ptr<LibVNCViewer> watch() {
        auto viewer = std::make_unique<LibVNCViewer>(thePassword);
        EXPECT_TRUE(viewer->connected()) << program->log();
        if (viewer->connected()) {
            EXPECT_TRUE(viewer->nextUpdate()) << program->log();
        }
        return viewer;
    }

    // Whether a viewer with the right password is kept out: nothing
    // listens, or the login is refused.
    static bool letsNobodyIn() {
        return !Connection::canConnect(rfbPort) ||
               RFBLogin::attempt(thePassword).result != RFBLogin::Result::accepted;
    }

    void TearDown() override {
        if (program && GetParam() == Program::tray) expectEndsInOrder(*program);
        if (program && GetParam() == Program::server) {
            EXPECT_EQ(program->stop(SIGTERM), 0) << program->log();
        }
        TrayProgram::TearDown();
    }

    // The X clipboard's text as another client reads it; empty when none.
    std::string pasted() {
        return xvfb.run({"timeout", "10", "xclip", "-o", "-selection", "clipboard"}).output;
    }

    // Another client copies `text`: xclip owns the clipboard until some
    // other client takes it.
    void copy(const std::string& text) {
        const auto put =
            xvfb.run({"timeout", "10", "sh", "-c",
                      "printf %s \"$1\" | xclip -selection clipboard -i >/dev/null 2>&1", "sh", text});
        ASSERT_EQ(put.status, 0) << put.output;
    }

    // Waits, for up to ten seconds, until another client pastes `text`.
    bool pastes(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pasted() != text) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
};

void press(LibVNCViewer& viewer, std::uint32_t keysym) {
    viewer.sendKey(keysym, true);
    viewer.sendKey(keysym, false);
}

TEST_P(OneWayToShare, TypesKeysymsThatNoKeyOfTheMapCarries) {
    LinuxTests::TestWindow window(xvfb);
    startSharing();
    auto viewer = watch();
    ASSERT_TRUE(viewer->connected());

    // The US map has no key for either: each is typed on a borrowed key,
    // and a letter after them still arrives as itself. One at a time, as a
    // person types: the window reads a key's symbol when it handles the
    // press, from the map as it is by then.
    for (const auto& [keysym, name] : {std::pair{XK_EuroSign, "EuroSign"},
                                       std::pair{XK_Cyrillic_zhe, "Cyrillic_zhe"}, std::pair{XK_a, "a"}}) {
        press(*viewer, keysym);
        EXPECT_EQ(window.take(1), std::vector<std::string>{name}) << program->log();
    }
}

// Whether `picture` shows `image` with its hot spot at (x, y), blended over
// a background of one grey `level`, each channel to within rounding.
bool showsPointer(const Picture& picture, const LinuxTests::PointerImage& image, int x, int y, int level) {
    for (int row = 0; row < image.height; ++row) {
        for (int column = 0; column < image.width; ++column) {
            const int px = x - image.hotspotX + column, py = y - image.hotspotY + row;
            if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
            const std::size_t at = (static_cast<std::size_t>(py) * picture.width + px) * 3;
            for (int channel = 0; channel < 3; ++channel)
                if (std::abs(picture.rgb[at + channel] - image.over(column, row, 16 - 8 * channel, level)) >
                    2)
                    return false;
        }
    }
    return true;
}

// Whether every pixel that `image` would cover with its hot spot at (x, y)
// is the background grey `level`.
bool plainWhere(const Picture& picture, const LinuxTests::PointerImage& image, int x, int y, int level) {
    for (int py = y - image.hotspotY; py < y - image.hotspotY + image.height; ++py)
        for (int px = x - image.hotspotX; px < x - image.hotspotX + image.width; ++px)
            for (int channel = 0; channel < 3; ++channel)
                if (picture.rgb[(static_cast<std::size_t>(py) * picture.width + px) * 3 + channel] != level)
                    return false;
    return true;
}

// The pointer on the shared screen as a program moves it. A viewer that
// does not draw it itself sees its image in the picture, where it is now
// and not where it was. A viewer that draws it itself gets its shape, and
// sees the image in its picture too while the pointer is where something
// else put it, until it moves the pointer itself. One that takes the
// pointer's place is told the place instead, and its picture stays
// without it.
TEST_P(OneWayToShare, EveryViewerSeesWhereThePointerIs) {
    constexpr int grey = 0x80;
    LinuxTests::ScreenPainter(xvfb).fill(0, 0, 640, 480, 0x808080);
    ASSERT_EQ(xvfb.run({"xdotool", "mousemove", "200", "150"}).status, 0);
    startSharing();
    const auto plain = watch();
    LibVNCViewer drawing(thePassword, LibVNCViewer::Pointer::drawnByTheViewerUntold);
    LibVNCViewer told(thePassword, LibVNCViewer::Pointer::drawnByTheViewer);
    ASSERT_TRUE(drawing.connected() && told.connected()) << program->log();
    const auto image = LinuxTests::PointerImage::of(xvfb);
    ASSERT_GT(image.width, 0);
    const LibVNCViewer::PointerShape shape{image.width, image.height, image.hotspotX, image.hotspotY};
    const auto toldAt = [&](int x, int y) {
        const Picture picture = told.picture();
        return told.pointerShape() == shape && told.pointerPlace() == LibVNCViewer::PointerPlace{x, y} &&
               plainWhere(picture, image, 200, 150, grey) && plainWhere(picture, image, 420, 330, grey);
    };

    EXPECT_TRUE(plain->readUntil([&] { return showsPointer(plain->picture(), image, 200, 150, grey); }, 20));
    EXPECT_TRUE(drawing.readUntil(
        [&] {
            return drawing.pointerShape() == shape && showsPointer(drawing.picture(), image, 200, 150, grey);
        },
        20));
    EXPECT_TRUE(told.readUntil([&] { return toldAt(200, 150); }, 20));

    ASSERT_EQ(xvfb.run({"xdotool", "mousemove", "420", "330"}).status, 0);
    for (LibVNCViewer* viewer : {plain.get(), &drawing}) {
        EXPECT_TRUE(viewer->readUntil(
            [&] {
                const Picture picture = viewer->picture();
                return showsPointer(picture, image, 420, 330, grey) &&
                       plainWhere(picture, image, 200, 150, grey);
            },
            20));
    }
    EXPECT_TRUE(told.readUntil([&] { return toldAt(420, 330); }, 20));

    // The viewer that draws the pointer moves it: the desktop's pointer
    // follows, and that viewer's picture shows it nowhere.
    drawing.sendPointer(300, 220, 0);
    EXPECT_TRUE(plain->readUntil(
        [&] {
            const Picture picture = plain->picture();
            return showsPointer(picture, image, 300, 220, grey) && plainWhere(picture, image, 420, 330, grey);
        },
        20));
    EXPECT_TRUE(drawing.readUntil(
        [&] {
            const Picture picture = drawing.picture();
            return plainWhere(picture, image, 420, 330, grey) && plainWhere(picture, image, 300, 220, grey) &&
                   plainWhere(picture, image, 200, 150, grey);
        },
        20));
}

TEST_P(OneWayToShare, ShiftedKeysArriveWithTheirModifiers) {
    struct Chord {
        std::vector<std::uint32_t> held;
        std::uint32_t key;
        std::string arrives;
    };
    const std::vector<Chord> chords{
        {{XK_Shift_L}, XK_ISO_Left_Tab, "Shift+ISO_Left_Tab"},
        {{XK_Shift_L}, XK_Tab, "Shift+ISO_Left_Tab"},
        {{}, XK_ISO_Left_Tab, "Shift+ISO_Left_Tab"},
        {{XK_Control_L, XK_Shift_L}, XK_C, "Shift+Control+C"},
        {{XK_Control_L, XK_Shift_L}, XK_Z, "Shift+Control+Z"},
    };
    LinuxTests::TestWindow window(xvfb);
    startSharing();
    auto viewer = watch();
    ASSERT_TRUE(viewer->connected());

    std::vector<std::string> expected;
    for (const auto& chord : chords) {
        for (auto modifier : chord.held)
            viewer->sendKey(modifier, true);
        press(*viewer, chord.key);
        for (auto modifier = chord.held.rbegin(); modifier != chord.held.rend(); ++modifier)
            viewer->sendKey(*modifier, false);
        expected.push_back(chord.arrives);
    }
    EXPECT_EQ(window.takeTyped(chords.size()), expected) << program->log();
}

TEST_P(OneWayToShare, ClipboardCrossesBothWaysWhileTheDesktopCopiesAndKeysAreTyped) {
    LinuxTests::TestWindow window(xvfb);
    startSharing();
    auto viewer = watch();
    ASSERT_TRUE(viewer->connected());

    // The screen keeps changing, as a busy desktop's does, so that updates
    // keep going out while the copies are made: a corner flickers, drawn by
    // a client of its own over the test window.
    auto flicker = std::make_shared<LinuxTests::ScreenPainter>(xvfb);
    std::jthread flickering([flicker](std::stop_token stop) {
        for (std::uint32_t frame = 0; !stop.stop_requested(); ++frame) {
            flicker->fill(600, 440, 40, 40, frame % 2 ? 0xffffffu : 0x0000ffu, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    constexpr int rounds = 20;
    int reachedTheViewer = 0, reachedTheDesktop = 0, keysArrived = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string fromDesktop = "copied on the desktop " + std::to_string(round);
        copy(fromDesktop);
        const auto letter = static_cast<std::uint32_t>(XK_a + round % 26);
        press(*viewer, letter);
        reachedTheViewer += viewer->readUntil([&] { return viewer->clipboard() == fromDesktop; }, 10);

        const std::string fromViewer = "copied in the viewer " + std::to_string(round);
        ASSERT_TRUE(viewer->sendClipboard(fromViewer));
        press(*viewer, letter);
        reachedTheDesktop += pastes(fromViewer);

        const std::string name = XKeysymToString(letter);
        keysArrived += window.take(2) == std::vector<std::string>{name, name};
    }
    EXPECT_EQ(reachedTheViewer, rounds) << "desktop copies the viewer saw\n" << program->log();
    EXPECT_EQ(reachedTheDesktop, rounds) << "viewer copies the desktop pasted\n" << program->log();
    EXPECT_EQ(keysArrived, rounds) << "rounds whose keys all arrived";
}

TEST_P(OneWayToShare, ADroppedFileLandsInTheDesktopFolderThatUserDirsNames) {
    // A German desktop: the desktop folder is ~/Schreibtisch.
    const std::string folder = home.path() + "/Schreibtisch";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(home.path() + "/.config");
    std::ofstream(home.path() + "/.config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    startSharing();

    const Bytes content{'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e', '\n'};
    const auto outcome = FileDrop::drop(thePassword, "Gruesse.txt", content);
    ASSERT_TRUE(outcome) << program->log();
    EXPECT_TRUE(outcome->ok) << outcome->text << "\n" << program->log();

    std::ifstream landed(folder + "/Gruesse.txt", std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(landed), {}), content) << outcome->text;
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/Desktop/Gruesse.txt"));
}

// 5910 is also the port of VNC display :10: sharing goes on without the
// file drop, and the log says so once.
TEST_P(OneWayToShare, SharesWithoutTheFileDropWhileItsPortIsTaken) {
    PortHolder holder(dropPort);
    ASSERT_TRUE(holder.held());
    startSharing();
    EXPECT_TRUE(
        program->waitForLine("file transfer unavailable (port 5910 is already in use by another program)"))
        << program->log();
    auto viewer = watch();
    EXPECT_TRUE(viewer->connected());
    int said = 0;
    for (const std::string& line : program->lines())
        if (line.find("file transfer") != std::string::npos) ++said;
    EXPECT_EQ(said, 1) << program->log();
}

TEST_P(OneWayToShare, AWaylandSessionIsNotSharedAndTheProgramSaysWhy) {
    // DISPLAY still names an X server, as Xwayland's does in such a session.
    startProgram({{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}});
    ASSERT_TRUE(program->waitForLine("not sharing this screen")) << program->log();
    bool saidWhy = false;
    for (const auto& line : program->lines())
        saidWhy |= line.find("not sharing this screen") != std::string::npos &&
                   line.find("Wayland session") != std::string::npos;
    EXPECT_TRUE(saidWhy) << program->log();
    EXPECT_FALSE(program->logged("sharing again: shared")) << program->log();
    EXPECT_TRUE(letsNobodyIn()) << program->log();
    if (GetParam() == Program::server) return;

    // The panel, which a second copy shows, words the state: not sharing,
    // and not simply off either.
    auto second = startTray();
    EXPECT_EQ(second->waitForExit(), 0) << second->log();
    ASSERT_TRUE(waitForPanel()) << program->log();
    // The log line comes from the share's attempt; the panel words its end
    // once the main loop has taken it in.
    std::optional<PanelWindow> panel;
    EXPECT_TRUE(eventually([&] {
        panel = panelWindow();
        return panel && panel->iconName != "Screen sharing is off";
    })) << (panel ? panel->iconName : "no panel");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->iconName.rfind("Screen sharing", 0), 0u) << panel->iconName;
}

TEST_P(OneWayToShare, AScreenThatCannotBeCapturedIsNotSharedAndTheProgramSaysWhy) {
    struct Case {
        std::string name;
        LinuxTests::XvfbDisplay::Options screen;
        std::string why;
        // The tray's own windows cannot be drawn there: it does not start.
        bool noWindows;
    };
    LinuxTests::XvfbDisplay::Options eightBits;
    eightBits.depth = 8;
    LinuxTests::XvfbDisplay::Options noDamage;
    noDamage.damage = false;
    for (const Case& c :
         {Case{"an 8-bit screen", eightBits, "only TrueColor screens can be shared", true},
          Case{"no DAMAGE", noDamage, "has no DAMAGE extension, which capture needs", false}}) {
        SCOPED_TRACE(c.name);
        LinuxTests::XvfbDisplay screen(c.screen);
        startProgram({{"DISPLAY", screen.name()}, {"XAUTHORITY", screen.authorityFile()}});
        if (GetParam() == Program::tray && c.noWindows) {
            EXPECT_EQ(program->waitForExit(), 1) << program->log();
            EXPECT_TRUE(program->logged("quenmire-tray cannot start: ") &&
                        program->logged("is not TrueColor"))
                << program->log();
            program.reset();
            continue;
        }
        ASSERT_TRUE(program->waitForLine("cannot be captured -- ")) << program->log();
        int saidWhy = 0;
        for (const auto& line : program->lines())
            saidWhy += line.find(c.why) != std::string::npos;
        EXPECT_EQ(saidWhy, 1) << program->log();
        if (GetParam() == Program::server) {
            const RFBLogin login = RFBLogin::attempt(thePassword);
            EXPECT_EQ(login.result, RFBLogin::Result::refused) << program->log();
            EXPECT_NE(login.reason.find(c.why), std::string::npos) << login.reason;
            EXPECT_EQ(program->stop(SIGTERM), 0) << program->log();
        } else {
            // As for a Wayland session: the tray does not listen, and its
            // panel says why.
            EXPECT_TRUE(letsNobodyIn()) << program->log();
            expectEndsInOrder(*program);
        }
        program.reset();
    }
}

TEST_P(OneWayToShare, AnXServerThatGoesAwayEndsTheShare) {
    startSharing();
    auto viewer = watch();
    ASSERT_TRUE(viewer->connected());

    xvfb.stop();
    EXPECT_TRUE(viewer->waitForEnd(20)) << "the viewer's session ends\n" << program->log();
    // Whether the program goes on without a desktop or ends with it, nobody
    // gets a session any more.
    EXPECT_TRUE(letsNobodyIn()) << program->log();
    program->stop(SIGTERM);
    program.reset();
}

// The X server stopped (SIGSTOP), as a hung desktop stops answering; let go
// again however the test ends, so that it can be put away.
class StalledXServer {
  public:
    explicit StalledXServer(pid_t server) : server_(server) { kill(server_, SIGSTOP); }
    ~StalledXServer() { kill(server_, SIGCONT); }
    StalledXServer(const StalledXServer&) = delete;
    StalledXServer& operator=(const StalledXServer&) = delete;

  private:
    const pid_t server_;
};

// How long a stop may take with the X server stalled: the program gives the
// server up well within it. ThreadSanitizer runs the program many times
// slower, its own waits aside.
constexpr double stopSeconds = TestSupport::buildSanitizer() == TestSupport::Sanitizer::thread ? 10 : 2;

// What the program logs as it takes SIGTERM in.
std::string stopLine(Program program) {
    return program == Program::tray ? "ending on SIGTERM" : "stopping on SIGTERM";
}

TEST_P(OneWayToShare, AStalledXServerNeverHoldsUpTheStop) {
    startSharing();
    auto first = watch();
    auto second = watch();
    ASSERT_TRUE(first->connected() && second->connected());

    StalledXServer stalled(xvfb.pid());
    EXPECT_EQ(program->stop(SIGTERM, stopSeconds), 0) << program->log();
    EXPECT_TRUE(program->logged(stopLine(GetParam()))) << program->log();
    EXPECT_TRUE(first->waitForEnd(10) && second->waitForEnd(10)) << "the viewers are let go";
    program.reset();
}

TEST_P(OneWayToShare, ASecondSignalDuringTheStopEndsTheProgramAtOnce) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        startSharing();
        auto viewer = watch();
        ASSERT_TRUE(viewer->connected());
        // The stop waits a moment for the stalled server before it gives it
        // up: the second signal comes while it waits.
        StalledXServer stalled(xvfb.pid());
        kill(program->pid(), SIGTERM);
        // Taken in: a signal sent before would be one with it.
        ASSERT_TRUE(program->waitForLine(stopLine(GetParam()), stopSeconds)) << program->log();
        EXPECT_EQ(program->stop(signal, stopSeconds), 128 + signal) << program->log();
        program.reset();
        trayHost.reset();
    }
}

// The tray's panel, worked as a person works it: with clicks and keys on
// the test's display.
class TrayPanel : public TrayProgram {
  protected:
    // The panel as the X server shows it.
    Picture panelPicture(const PanelWindow& panel) {
        auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
        return connection->use([&](Display* display) {
            Picture picture{panel.width, panel.height, {}};
            XImage* image = XGetImage(display, DefaultRootWindow(display), panel.x, panel.y,
                                      unsigned(panel.width), unsigned(panel.height), AllPlanes, ZPixmap);
            if (!image) return Picture{};
            for (int y = 0; y < panel.height; ++y)
                for (int x = 0; x < panel.width; ++x) {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    for (const unsigned long mask : {image->red_mask, image->green_mask, image->blue_mask})
                        picture.rgb.push_back(std::uint8_t((pixel & mask) * 255 / mask));
                }
            XDestroyImage(image);
            return picture;
        });
    }

    // The vertical extents of the panel's rows as drawn: runs of pixel rows
    // that differ from the panel's background, a run ending at a gap of at
    // least `gap` plain rows (the rows stand 14 points apart, the lines
    // within one far closer).
    static std::vector<std::pair<int, int>> panelRows(const Picture& panel, int gap = 8) {
        std::vector<std::pair<int, int>> rows;
        if (panel.width < 24 || panel.height < 4) return rows;
        auto at = [&](int x, int y) { return &panel.rgb[std::size_t((y * panel.width + x) * 3)]; };
        // The top right corner is the background: the rows are set in from
        // it, and a panel that is growing or shrinking has its bottom still
        // unpainted.
        const auto* background = at(panel.width - 3, 3);
        int plain = gap;
        for (int y = 0; y < panel.height; ++y) {
            bool drawn = false;
            for (int x = 10; x < panel.width - 10 && !drawn; ++x)
                drawn = !std::equal(background, background + 3, at(x, y));
            if (drawn && plain >= gap) rows.emplace_back(y, y);
            if (drawn) rows.back().second = y;
            plain = drawn ? 0 : plain + 1;
        }
        return rows;
    }

    // Keys typed on the test's display as a person types them: `text` in
    // lower-case letters, then Return.
    void type(const std::string& text) {
        auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
        connection->use([&](Display* display) {
            std::vector<KeySym> keys;
            for (char c : text)
                keys.push_back(XStringToKeysym(std::string(1, c).c_str()));
            keys.push_back(XK_Return);
            for (KeySym keysym : keys) {
                const KeyCode code = XKeysymToKeycode(display, keysym);
                XTestFakeKeyEvent(display, code, True, CurrentTime);
                XTestFakeKeyEvent(display, code, False, CurrentTime);
            }
            XSync(display, False);
            return 0;
        });
    }

    // Whether the input focus is in the panel's window.
    bool panelHasFocus() {
        auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
        return connection->use([](Display* display) {
            Window focus = None;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            for (Window window = focus; window != None && window != PointerRoot;) {
                char* name = nullptr;
                const bool panel =
                    XFetchName(display, window, &name) != 0 && name && std::string(name) == "Quenmire Server";
                if (name) XFree(name);
                if (panel) return true;
                Window root = None, parent = None;
                Window* children = nullptr;
                unsigned count = 0;
                if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return false;
                if (children) XFree(children);
                if (parent == root) return false;
                window = parent;
            }
            return false;
        });
    }

    // How many lines so far contain `fragment`.
    static int count(const ServerProcess& process, const std::string& fragment) {
        int found = 0;
        for (const auto& line : process.lines())
            found += line.find(fragment) != std::string::npos;
        return found;
    }

    // Waits, for up to 20 seconds, until `fragment` has been logged `times` times.
    static bool waitForCount(const ServerProcess& process, const std::string& fragment, int times) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (count(process, fragment) < times) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // The panel, shown by a second copy when it is not open.
    std::optional<PanelWindow> openPanel() {
        if (!panelShown()) {
            auto second = startTray();
            EXPECT_EQ(second->waitForExit(), 0) << second->log();
            if (!waitForPanel(true)) return std::nullopt;
        }
        return panelWindow();
    }

    // The panel and its rows once it has come to rest. It grows and
    // shrinks in steps as rows slide in (the share coming up, an editor
    // closing, the address, which the open panel reads anew every two
    // seconds), and a click aimed at a row that is still to move lands on
    // whatever moves under it. At rest, its size and rows stay the same over
    // looks spanning more than one of those readings.
    std::optional<std::pair<PanelWindow, std::vector<std::pair<int, int>>>> restingPanel() {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        std::optional<std::pair<PanelWindow, std::vector<std::pair<int, int>>>> last;
        auto since = Clock::now();
        while (Clock::now() < deadline) {
            std::optional<std::pair<PanelWindow, std::vector<std::pair<int, int>>>> look;
            if (const auto panel = panelWindow()) look.emplace(*panel, panelRows(panelPicture(*panel)));
            const bool same = look && last && look->first.x == last->first.x &&
                              look->first.y == last->first.y && look->first.width == last->first.width &&
                              look->first.height == last->first.height && look->second == last->second;
            if (!same) {
                last = look;
                since = Clock::now();
            } else if (Clock::now() - since >= std::chrono::seconds(3)) {
                return last;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    // Changes the password through the panel: a click on the password row
    // opens its editor with the keyboard in its field, where the new
    // password and Return save it.
    void changePassword(const std::string& password) {
        ASSERT_TRUE(openPanel()) << "the panel did not show";
        // The share's card, the name others see, then the password's row,
        // where the panel has put them for good.
        const auto resting = restingPanel();
        ASSERT_TRUE(resting) << "the panel never came to rest";
        const auto& [panel, rows] = *resting;
        if (rows.size() < 3) keepPicture(panelPicture(panel), "tray-panel-rows.ppm");
        ASSERT_GE(rows.size(), 3u) << "the panel shows too few rows: " << testing::PrintToString(rows)
                                   << "; it is in tray-panel-rows.ppm";
        const int row = (rows[2].first + rows[2].second) / 2;
        clickAt(panel.x + 60, panel.y + row);
        // The editor's field makes the panel taller.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::optional<PanelWindow> opened;
        while ((!(opened = panelWindow()) || opened->height <= panel.height) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(opened && opened->height > panel.height) << "the password editor did not open";
        // Keys go where the input focus is: a busy machine may draw the
        // editor before the panel has taken the focus.
        ASSERT_TRUE(eventually([&] { return panelHasFocus(); })) << "the panel never took the keyboard";
        type(password);
    }
};

TEST_F(TrayPanel, EveryPasswordChangeWhileSharingRestartsAShareThatFollowsTheScreen) {
    setPassword(thePassword);
    saveSettings({"SharingWanted=bool:true"});
    LinuxTests::ScreenPainter painter(xvfb);
    auto tray = startTray();
    ASSERT_TRUE(tray->waitForLine("sharing again: shared")) << tray->log();
    ASSERT_TRUE(waitForCount(*tray, "password protected", 1)) << tray->log();

    // The screen keeps changing, as a person's does, so that each change of
    // password meets a capture at work: an area beside the panel flickers,
    // drawn by a client of its own.
    auto flicker = std::make_shared<LinuxTests::ScreenPainter>(xvfb);
    std::jthread flickering([flicker](std::stop_token stop) {
        for (std::uint32_t frame = 0; !stop.stop_requested(); ++frame) {
            flicker->fill(400, 20, 240, 200, frame % 2 ? 0xffffffu : 0x0000ffu);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    // The panel stands at the top left; the fresh areas are drawn beside it.
    constexpr int areaX = 400, areaY = 300, areaSize = 64;
    constexpr int changes = 20;
    int followed = 0;
    std::unique_ptr<LibVNCViewer> viewer;
    for (int change = 0; change < changes; ++change) {
        // VNC Authentication reads 8 characters: each password differs in its first.
        const std::string password = std::string(1, char('a' + change)) + "changed";
        changePassword(password);
        if (HasFatalFailure()) break;
        ASSERT_TRUE(waitForCount(*tray, "password protected", change + 2))
            << "no restart after change " << change + 1 << "\n"
            << tray->log();

        viewer = std::make_unique<LibVNCViewer>(password);
        ASSERT_TRUE(viewer->connected()) << "change " << change + 1 << "\n" << tray->log();
        ASSERT_TRUE(viewer->nextUpdate());
        const std::uint32_t colour = 0x102030u + 0x0a0000u * std::uint32_t(change);
        painter.fill(areaX, areaY, areaSize, areaSize, colour);
        const std::uint8_t red = std::uint8_t(colour >> 16), green = std::uint8_t(colour >> 8),
                           blue = std::uint8_t(colour);
        followed += viewer->readUntil(
            [&] {
                const Picture picture = viewer->picture();
                for (int y = areaY; y < areaY + areaSize; ++y)
                    for (int x = areaX; x < areaX + areaSize; ++x) {
                        const auto* p = &picture.rgb[std::size_t((y * picture.width + x) * 3)];
                        if (p[0] != red || p[1] != green || p[2] != blue) return false;
                    }
                return true;
            },
            10);
    }
    EXPECT_EQ(followed, changes) << "changes after which the new viewer saw the area drawn afresh\n"
                                 << tray->log();

    // The last restart's share notices that the X server has gone.
    ASSERT_TRUE(viewer && viewer->connected());
    flickering.request_stop();
    flickering.join();
    xvfb.stop();
    EXPECT_TRUE(viewer->waitForEnd(20)) << "the viewer's session ends\n" << tray->log();
    tray->stop(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(EitherProgram, OneWayToShare, testing::Values(Program::tray, Program::server),
                         programName);

// The typing scenarios from a real viewer through the tray, which shares
// before the desktop's keyboard changes.
class TypingThroughTheTray : public TrayProgram {
  protected:
    void SetUp() override {
        TrayProgram::SetUp();
        setPassword(thePassword);
        saveSettings({"SharingWanted=bool:true"});
        trayHost = startTrayHost();
        tray = startTray();
        ASSERT_TRUE(tray->waitForLine("sharing again: shared")) << tray->log();
        viewer.come();
    }

    void TearDown() override {
        viewer.leave();
        if (tray) expectEndsInOrder(*tray);
        TrayProgram::TearDown();
    }

    std::unique_ptr<ServerProcess> trayHost;
    std::unique_ptr<ServerProcess> tray;
    LinuxTests::TestWindow window{xvfb};
    TypingViewer viewer{thePassword, [this] { return tray->log(); }};
    LinuxTests::TypingScenarios scenarios{xvfb, window, viewer.typist(), viewer.sessions()};
};

TEST_F(TypingThroughTheTray, LayoutChangesAreFollowed) {
    scenarios.layoutChangesAreFollowed();
}

TEST_F(TypingThroughTheTray, TheGroupInEffectIsFollowed) {
    scenarios.theGroupInEffectIsFollowed();
}

TEST_F(TypingThroughTheTray, AltGrOfOtherSystemsTypesText) {
    scenarios.altGrOfOtherSystemsTypesText();
}

TEST_F(TypingThroughTheTray, ShortcutsKeepEveryModifier) {
    scenarios.shortcutsKeepEveryModifier();
}

TEST_F(TypingThroughTheTray, AKeylessCharacterNeverStaysDown) {
    scenarios.aKeylessCharacterNeverStaysDown();
}

TEST_F(TypingThroughTheTray, CapitalsWithoutAKeyArriveAsCapitals) {
    scenarios.capitalsWithoutAKeyArriveAsCapitals();
}

TEST_F(TypingThroughTheTray, LateReadersFindEveryBorrowedCharacter) {
    scenarios.lateReadersFindEveryBorrowedCharacter();
}

TEST_F(TypingThroughTheTray, LevelThreeShortcutsKeepControl) {
    scenarios.levelThreeShortcutsKeepControl();
}

TEST_F(TypingThroughTheTray, KeysymsThatActOnTheServerDoNothing) {
    scenarios.keysymsThatActOnTheServerDoNothing();
}

TEST_F(TypingThroughTheTray, BorrowedKeysAreGivenBackWhenTheViewerLeaves) {
    scenarios.borrowedKeysAreGivenBackWhenTheViewerLeaves();
}

TEST_F(TypingThroughTheTray, FirstBorrowedCharacterOfAFreshSessionReadsRight) {
    scenarios.firstBorrowedCharacterOfAFreshSessionReadsRight();
}

TEST_F(TypingThroughTheTray, ControlAltDeleteAndLockKeysReachNothing) {
    scenarios.controlAltDeleteAndLockKeysReachNothing();
}

TEST_F(TypingThroughTheTray, HeldKeysGoUpWhicheverCaseTheyAreReleasedAs) {
    scenarios.heldKeysGoUpWhicheverCaseTheyAreReleasedAs();
}

TEST_F(TypingThroughTheTray, KeysSharedBetweenViewersGoUpAndStillType) {
    scenarios.keysSharedBetweenViewersGoUpAndStillType();
}

TEST_F(TypingThroughTheTray, KeysAViewerHoldsGoUpWhenItLeaves) {
    scenarios.keysAViewerHoldsGoUpWhenItLeaves();
}

TEST_F(TypingThroughTheTray, ABackSpaceHeldUnderTheTerminateOptionGoesUp) {
    scenarios.aBackSpaceHeldUnderTheTerminateOptionGoesUp();
}

TEST_F(TypingThroughTheTray, KeysOfViewersWithOtherLayoutsGoUp) {
    scenarios.keysOfViewersWithOtherLayoutsGoUp();
}

TEST_F(TypingThroughTheTray, ControlAndAltNeverMakeTheChordOfAHeldKey) {
    scenarios.controlAndAltNeverMakeTheChordOfAHeldKey();
}

TEST_F(TypingThroughTheTray, TheServerLivesOnWhenControlAndAltComeOverAHeldBackSpace) {
    scenarios.theServerLivesOnWhenControlAndAltComeOverAHeldBackSpace();
}

TEST_F(TypingThroughTheTray, ALongTextSentAtOnceArrivesWhole) {
    scenarios.aLongTextSentAtOnceArrivesWhole();
}

TEST_F(TypingThroughTheTray, AFloodOfInputEndsWithItsViewers) {
    InputFlood(tray->pid(), window, thePassword, [this] { return tray->log(); }).expectItEndsWithItsViewers();
}

} // namespace

} // namespace ProgramTests
