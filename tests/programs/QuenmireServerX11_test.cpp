// Google Test and the X fixtures first: Xlib's macros come after them.
#include "TestWindow.h"
#include "TypingScenarios.h"

#include "Eventually.h"
#include "FakeDesktopBus.h"
#include "InputFlood.h"
#include "LibVNCViewer.h"
#include "OutsideProgram.h"
#include "PrivateBus.h"
#include "ProgramFixture.h"
#include "ScreenPainter.h"
#include "TypingViewer.h"
#include "XvfbDisplay.h"

#include "desktop/LinuxDesktopSession.h"
#include "rfb/FramePixel.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quenmire::desktop;
using namespace quenmire::desktop::LinuxDesktopSession;

namespace ProgramTests {

namespace {

using LinuxTests::XvfbDisplay;
using quenmire::rfb::FrameBuffer;
namespace LinuxDesktopSession = quenmire::desktop::LinuxDesktopSession;

constexpr int screenWidth = 640;
constexpr int screenHeight = 480;

// A frame as the viewer holds it.
Picture asPicture(const FrameBuffer& frame) {
    Picture picture{frame.width(), frame.height(), {}};
    namespace FramePixel = quenmire::rfb::FramePixel;
    for (std::size_t i = 0; i + FramePixel::size <= frame.bytes().size(); i += FramePixel::size) {
        const std::uint32_t pixel = FramePixel::read(frame.bytes().data() + i);
        picture.rgb.insert(picture.rgb.end(),
                           {FramePixel::red(pixel), FramePixel::green(pixel), FramePixel::blue(pixel)});
    }
    return picture;
}

FrameBuffer blackScreen() {
    return FrameBuffer(screenWidth, screenHeight,
                       FrameBuffer::Bytes(std::size_t(screenWidth * screenHeight * 4), 0));
}

// The variables that lead the server to `xvfb` through DISPLAY.
ServerProcess::Variables through(const XvfbDisplay& xvfb) {
    return {{"DISPLAY", xvfb.name()}, {"XAUTHORITY", xvfb.authorityFile()}};
}

// quenmire-server in front of X displays of the test's own.
class SharingProgram : public ServerProgram {
  protected:
    void shareThrough(const ServerProcess::Variables& variables) {
        setPassword(thePassword);
        startServer({}, variables);
        ASSERT_TRUE(server->waitForLine("sharing this Linux screen (640x480)")) << server->log();
    }

    // Reads updates until the viewer's picture is `expected`.
    static bool shows(LibVNCViewer& viewer, const Picture& expected) {
        return viewer.readUntil([&] { return viewer.picture() == expected; }, 20);
    }
};

TEST_F(SharingProgram, AViewerSeesTheXScreenAndFollowsAChange) {
    XvfbDisplay xvfb;
    LinuxTests::ScreenPainter painter(xvfb);
    const FrameBuffer first = LinuxTests::testPicture(200, 100, true);
    painter.draw(20, 30, first);
    shareThrough(through(xvfb));
    EXPECT_TRUE(server->waitForLine("accepting keyboard and mouse (XTest)")) << server->log();
    EXPECT_TRUE(server->waitForLine("clipboard shared (both directions)")) << server->log();

    // It draws the pointer itself: the picture is the screen alone.
    LibVNCViewer viewer(thePassword, LibVNCViewer::Pointer::drawnByTheViewer);
    ASSERT_TRUE(viewer.connected()) << server->log();
    FrameBuffer screen = LinuxTests::pasted(blackScreen(), 20, 30, first);
    EXPECT_TRUE(shows(viewer, asPicture(screen)));

    const FrameBuffer second = LinuxTests::testPicture(64, 48, false);
    painter.draw(500, 400, second);
    screen = LinuxTests::pasted(screen, 500, 400, second);
    EXPECT_TRUE(shows(viewer, asPicture(screen)));
}

TEST_F(SharingProgram, KeysPointerAndClipboardReachTheDisplayAndComeBack) {
    XvfbDisplay xvfb;
    LinuxTests::TestWindow window(xvfb);
    shareThrough(through(xvfb));
    LibVNCViewer viewer(thePassword);
    ASSERT_TRUE(viewer.connected()) << server->log();
    ASSERT_TRUE(viewer.nextUpdate());

    // A letter, a shifted letter as a viewer sends it, a button and the wheel.
    viewer.sendKey(XK_a, true);
    viewer.sendKey(XK_a, false);
    viewer.sendKey(XK_Shift_L, true);
    viewer.sendKey(XK_A, true);
    viewer.sendKey(XK_A, false);
    viewer.sendKey(XK_Shift_L, false);
    viewer.sendPointer(100, 120, 1);
    viewer.sendPointer(100, 120, 0);
    viewer.sendPointer(100, 120, 8);
    viewer.sendPointer(100, 120, 0);
    EXPECT_EQ(window.take(6), (std::vector<std::string>{"a", "A", "b+1", "b-1", "b+4", "b-4"}));
    EXPECT_EQ(window.pointerPosition(), std::pair(100, 120));

    ASSERT_TRUE(viewer.sendClipboard("from the viewer"));
    bool arrived = false;
    for (int tries = 0; tries < 200 && !arrived; ++tries) {
        arrived = xvfb.run({"xclip", "-o", "-selection", "clipboard"}).output == "from the viewer";
        if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(arrived) << "the viewer's text reaches the X clipboard";

    const auto put =
        xvfb.run({"sh", "-c", "printf 'from X' | xclip -selection clipboard -i >/dev/null 2>&1"});
    ASSERT_EQ(put.status, 0) << put.output;
    EXPECT_TRUE(viewer.readUntil([&] { return viewer.clipboard() == "from X"; }, 20))
        << "the X clipboard reaches the viewer";
}

// The typing scenarios from a real viewer through the running server,
// started before the desktop's keyboard changes.
class TypingThroughTheServer : public SharingProgram {
  protected:
    void SetUp() override {
        shareThrough(through(xvfb));
        viewer.come();
    }

    XvfbDisplay xvfb;
    LinuxTests::TestWindow window{xvfb};
    TypingViewer viewer{thePassword, [this] { return server->log(); }};
    LinuxTests::TypingScenarios scenarios{xvfb, window, viewer.typist(), viewer.sessions()};
};

TEST_F(TypingThroughTheServer, LayoutChangesAreFollowed) {
    scenarios.layoutChangesAreFollowed();
}

TEST_F(TypingThroughTheServer, TheGroupInEffectIsFollowed) {
    scenarios.theGroupInEffectIsFollowed();
}

TEST_F(TypingThroughTheServer, AltGrOfOtherSystemsTypesText) {
    scenarios.altGrOfOtherSystemsTypesText();
}

TEST_F(TypingThroughTheServer, ShortcutsKeepEveryModifier) {
    scenarios.shortcutsKeepEveryModifier();
}

TEST_F(TypingThroughTheServer, AKeylessCharacterNeverStaysDown) {
    scenarios.aKeylessCharacterNeverStaysDown();
}

TEST_F(TypingThroughTheServer, CapitalsWithoutAKeyArriveAsCapitals) {
    scenarios.capitalsWithoutAKeyArriveAsCapitals();
}

TEST_F(TypingThroughTheServer, LateReadersFindEveryBorrowedCharacter) {
    scenarios.lateReadersFindEveryBorrowedCharacter();
}

TEST_F(TypingThroughTheServer, LevelThreeShortcutsKeepControl) {
    scenarios.levelThreeShortcutsKeepControl();
}

TEST_F(TypingThroughTheServer, KeysymsThatActOnTheServerDoNothing) {
    scenarios.keysymsThatActOnTheServerDoNothing();
}

TEST_F(TypingThroughTheServer, BorrowedKeysAreGivenBackWhenTheViewerLeaves) {
    scenarios.borrowedKeysAreGivenBackWhenTheViewerLeaves();
}

TEST_F(TypingThroughTheServer, FirstBorrowedCharacterOfAFreshSessionReadsRight) {
    scenarios.firstBorrowedCharacterOfAFreshSessionReadsRight();
}

TEST_F(TypingThroughTheServer, ControlAltDeleteAndLockKeysReachNothing) {
    scenarios.controlAltDeleteAndLockKeysReachNothing();
}

TEST_F(TypingThroughTheServer, HeldKeysGoUpWhicheverCaseTheyAreReleasedAs) {
    scenarios.heldKeysGoUpWhicheverCaseTheyAreReleasedAs();
}

TEST_F(TypingThroughTheServer, KeysSharedBetweenViewersGoUpAndStillType) {
    scenarios.keysSharedBetweenViewersGoUpAndStillType();
}

TEST_F(TypingThroughTheServer, KeysAViewerHoldsGoUpWhenItLeaves) {
    scenarios.keysAViewerHoldsGoUpWhenItLeaves();
}

TEST_F(TypingThroughTheServer, ABackSpaceHeldUnderTheTerminateOptionGoesUp) {
    scenarios.aBackSpaceHeldUnderTheTerminateOptionGoesUp();
}

TEST_F(TypingThroughTheServer, KeysOfViewersWithOtherLayoutsGoUp) {
    scenarios.keysOfViewersWithOtherLayoutsGoUp();
}

TEST_F(TypingThroughTheServer, ControlAndAltNeverMakeTheChordOfAHeldKey) {
    scenarios.controlAndAltNeverMakeTheChordOfAHeldKey();
}

TEST_F(TypingThroughTheServer, TheServerLivesOnWhenControlAndAltComeOverAHeldBackSpace) {
    scenarios.theServerLivesOnWhenControlAndAltComeOverAHeldBackSpace();
}

TEST_F(TypingThroughTheServer, ALongTextSentAtOnceArrivesWhole) {
    scenarios.aLongTextSentAtOnceArrivesWhole();
}

TEST_F(TypingThroughTheServer, AFloodOfInputEndsWithItsViewers) {
    InputFlood(server->pid(), window, thePassword, [this] {
        return server->log();
    }).expectItEndsWithItsViewers();
}

// An X server stopped for longer than keyboard and mouse wait for its
// answer, while a viewer types: the connection is given up, what the
// viewer types meanwhile waits, and it arrives with what comes after, in
// order, once the server runs again.
TEST_F(SharingProgram, KeysTypedWhileTheXServerIsStoppedArriveOnceItRunsAgain) {
    XvfbDisplay xvfb;
    LinuxTests::TestWindow window(xvfb);
    ServerProcess::Variables variables = through(xvfb);
    variables["QUENMIRE_INPUT_GIVE_UP_SECONDS"] = "1";
    shareThrough(variables);
    ASSERT_TRUE(server->waitForLine("accepting keyboard and mouse (XTest)")) << server->log();
    LibVNCViewer viewer(thePassword);
    ASSERT_TRUE(viewer.connected()) << server->log();
    ASSERT_TRUE(viewer.nextUpdate());
    const auto type = [&](const std::string& text) {
        for (const char letter : text) {
            const bool capital = letter >= 'A' && letter <= 'Z';
            if (capital) viewer.sendKey(XK_Shift_L, true);
            viewer.sendKey(static_cast<std::uint32_t>(letter), true);
            viewer.sendKey(static_cast<std::uint32_t>(letter), false);
            if (capital) viewer.sendKey(XK_Shift_L, false);
        }
    };
    type("a");
    ASSERT_EQ(window.take(1), std::vector<std::string>{"a"});
    // Up on the server too, or it repeats once it runs again.
    ASSERT_TRUE(TestSupport::eventually([&] { return window.held().first.empty(); }));

    ASSERT_EQ(kill(xvfb.pid(), SIGSTOP), 0);
    // The capital's press asks the stopped server for the keyboard's state;
    // the connection is given up, and a fresh one is not answered either.
    type("Hello");
    const bool waited = server->waitForLine("the connection is given up", 20) &&
                        server->waitForLine("no fresh connection to the X display", 20);
    type("World");
    kill(xvfb.pid(), SIGCONT);
    type("Again");
    ASSERT_TRUE(waited) << server->log();

    const std::vector<std::string> expected{"Shift+H", "e", "l",       "l", "o", "Shift+W", "o", "r",
                                            "l",       "d", "Shift+A", "g", "a", "i",       "n"};
    EXPECT_EQ(window.takeTyped(expected.size()), expected) << server->log();
    EXPECT_TRUE(server->waitForLine("a fresh connection to the X display " + xvfb.name())) << server->log();
    EXPECT_FALSE(server->logged("dropped")) << server->log();
}

// Whether `picture` holds `part` at (x, y).
bool holds(const Picture& picture, int x, int y, const FrameBuffer& part) {
    if (x + part.width() > picture.width || y + part.height() > picture.height) return false;
    const Picture wanted = asPicture(part);
    for (int row = 0; row < part.height(); ++row) {
        const auto from = picture.rgb.begin() + (std::ptrdiff_t(row + y) * picture.width + x) * 3;
        const auto expected = wanted.rgb.begin() + std::ptrdiff_t(row) * part.width() * 3;
        if (!std::equal(expected, expected + part.width() * 3, from)) return false;
    }
    return true;
}

// A screen rotated, docked and undocked under several viewers: each size's
// pictures are read into storage of that size only.
TEST_F(SharingProgram, ViewersFollowAScreenThatChangesSizeAgainAndAgain) {
    XvfbDisplay xephyr({.width = screenWidth, .height = screenHeight, .resizable = true});
    shareThrough(through(xephyr));
    LibVNCViewer::quietProgress();
    std::vector<std::unique_ptr<LibVNCViewer>> viewers;
    // The share reaches the listener a moment after the server says it
    // shares: until then a viewer is told there is no desktop.
    for (int tries = 0; tries < 200 && (viewers.empty() || !viewers.front()->connected()); ++tries) {
        viewers.clear();
        viewers.push_back(std::make_unique<LibVNCViewer>(thePassword));
    }
    for (int count = 0; count < 6; ++count) {
        if (count > 0) viewers.push_back(std::make_unique<LibVNCViewer>(thePassword));
        ASSERT_TRUE(viewers.back()->connected()) << server->log();
        ASSERT_TRUE(viewers.back()->nextUpdate()) << server->log();
    }
    LinuxTests::ScreenPainter painter(xephyr);
    // Reads until `viewer` shows the screen at its size with `mark` at (x, y).
    const auto follows = [&](LibVNCViewer& viewer, int width, int height, int x, int y,
                             const FrameBuffer& mark) {
        const bool shown = viewer.readUntil(
            [&] {
                const Picture seen = viewer.picture();
                return seen.width == width && seen.height == height && holds(seen, x, y, mark);
            },
            30);
        EXPECT_TRUE(shown) << width << "x" << height << ", the viewer shows " << viewer.picture().width << "x"
                           << viewer.picture().height << "\n"
                           << server->log();
        return shown;
    };
    // The size changes faster than the viewers take the pictures in: their
    // sessions hold frames of older sizes while the capture reads new ones.
    const std::pair<int, int> sizes[] = {{1024, 768}, {640, 480}, {480, 640}, {640, 480}};
    constexpr int changes = 40;
    int width = 0, height = 0, x = 0, y = 0;
    FrameBuffer mark;
    for (int change = 0; change < changes; ++change) {
        std::tie(width, height) = sizes[change % std::size(sizes)];
        const auto resized =
            xephyr.run({"xrandr", "-s", std::to_string(width) + "x" + std::to_string(height)});
        ASSERT_EQ(resized.status, 0) << resized.output;
        // Drawn at the new size, somewhere else each time.
        mark = LinuxTests::testPicture(40, 30, change % 2 == 0);
        x = (change * 37) % (width - 40);
        y = (change * 53) % (height - 30);
        painter.draw(x, y, mark);
        // Each viewer takes in what has come so far, some more than others.
        for (std::size_t index = 0; index < viewers.size(); ++index)
            viewers[index]->readUntil([] { return false; }, 0.02 * double(index % 3));
    }
    for (auto& viewer : viewers)
        ASSERT_TRUE(follows(*viewer, width, height, x, y, mark));
}

TEST_F(SharingProgram, AnXServerThatGoesAwayEndsItsViewersAndTheServerRefusesOn) {
    XvfbDisplay xvfb;
    shareThrough(through(xvfb));
    LibVNCViewer viewer(thePassword);
    ASSERT_TRUE(viewer.connected()) << server->log();
    ASSERT_TRUE(viewer.nextUpdate());

    xvfb.stop();
    EXPECT_TRUE(viewer.waitForEnd(20)) << "the viewer's session ends";
    ASSERT_TRUE(server->waitForLine("stopped sharing the X display " + xvfb.name())) << server->log();
    // The finding, not a failed open's line that names the same cause: a
    // look that met the X server still going finds it but cannot open it.
    ASSERT_TRUE(
        server->waitForLine("not sharing this screen: no X11 desktop to share -- nothing is listening "
                            "at the X display " +
                            xvfb.name()))
        << server->log();
    RFBLogin login = RFBLogin::attempt(thePassword);
    EXPECT_EQ(login.result, RFBLogin::Result::refused);
    EXPECT_EQ(login.reason, LinuxDesktopSession::noDisplayRefusal);
}

TEST_F(SharingProgram, AnXServerThatRefusesTheCookieIsSaidOnlyByTheServer) {
    XvfbDisplay xvfb;
    setPassword(thePassword);
    startServer({}, {{"DISPLAY", xvfb.name()}, {"XAUTHORITY", home.path() + "/no-cookies-here"}});
    // Whatever the X libraries write about the refusal comes before the
    // server's own line on the same standard error.
    ASSERT_TRUE(server->waitForLine("could not capture the X display " + xvfb.name())) << server->log();
    EXPECT_TRUE(server->logged("refused the connection")) << server->log();
    const std::vector<std::string> lines = server->lines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(),
                        "Authorization required, but no authorization protocol specified"),
              lines.end())
        << server->log();
}

TEST_F(SharingProgram, WithNoDisplayRefusesAndSharesTheDesktopTheUserManagerNamesLater) {
    LinuxTests::PrivateBus bus;
    auto nobody = std::make_shared<LinuxTests::FakeDesktop>();
    auto fakes = std::make_unique<LinuxTests::FakeDesktopBus>(bus.address(), nobody);
    setPassword(thePassword);
    // This test stands in for the user's service manager, which started it.
    startServer({}, {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()},
                     {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                     {"MANAGERPID", std::to_string(getpid())}});

    RFBLogin refused = RFBLogin::attempt(thePassword);
    EXPECT_EQ(refused.result, RFBLogin::Result::refused);
    EXPECT_EQ(refused.reason, LinuxDesktopSession::noDisplayRefusal);
    const std::string advice = "not sharing this screen: no X11 desktop to share";
    ASSERT_TRUE(server->waitForLine(advice)) << server->log();

    // An X session begins; the user's manager now hands it on.
    XvfbDisplay xvfb;
    auto session = std::make_shared<LinuxTests::FakeDesktop>();
    session->managerEnvironment = {"DISPLAY=" + xvfb.name(), "XAUTHORITY=" + xvfb.authorityFile()};
    session->servicePID = server->pid();
    fakes.reset();
    fakes = std::make_unique<LinuxTests::FakeDesktopBus>(bus.address(), session);
    ASSERT_TRUE(server->waitForLine("sharing this Linux screen (640x480)")) << server->log();
    EXPECT_TRUE(server->logged("the desktop: the X display " + xvfb.name() +
                               ", from DISPLAY from the user's service manager"))
        << server->log();

    LibVNCViewer viewer(thePassword);
    ASSERT_TRUE(viewer.connected()) << server->log();
    EXPECT_TRUE(viewer.nextUpdate());
    int advised = 0;
    for (const auto& line : server->lines())
        advised += line.find(advice) != std::string::npos;
    EXPECT_EQ(advised, 1) << "the advice is logged once however often the server looked";
}

TEST_F(SharingProgram, WithoutAPasswordSaysOnceHowToStartAgainTheWayItWasStartedAndExits) {
    XvfbDisplay xvfb;
    // The build is not on PATH, as after scripts/run: the commands name the
    // program by the path that runs it.
    const std::string command = std::filesystem::canonical(QUENMIRE_SERVER_PATH).string();
    struct Case {
        const char* how;
        bool byUserManager;
        std::string startAgain;
    };
    const Case cases[] = {
        {"from a terminal", false, "run " + command + " again"},
        {"by the user's service manager", true,
         "start the server again: systemctl --user restart quenmire-server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ServerProcess::Variables variables = through(xvfb);
        // This test stands in for the user's service manager, which started it.
        if (c.byUserManager) variables["MANAGERPID"] = std::to_string(getpid());
        ServerProcess program({}, home.path(), variables);
        EXPECT_EQ(program.waitForExit(), 1) << program.log();

        std::vector<std::string> said;
        std::ranges::copy_if(program.lines(), std::back_inserter(said), [](const std::string& line) {
            return line.find("password") != std::string::npos;
        });
        EXPECT_EQ(said,
                  std::vector<std::string>{
                      "not starting: no password is set (" + home.path() +
                      "/.config/quenmire/password does not exist; a password set in quenmire-tray's "
                      "panel is kept in the keyring, which quenmire-server does not read), and the "
                      "desktop is never shared without one -- set one with " +
                      command + " --setup, then " + c.startAgain})
            << program.log();
        EXPECT_FALSE(program.logged("until one is")) << program.log();
        EXPECT_FALSE(Connection::canConnect(rfbPort)) << "nothing listens";
    }
}

// An X server of another user: Xvfb run as nobody, which only root can do.
class ForeignXvfb {
  public:
    ForeignXvfb() : number_(LinuxTests::unusedDisplayNumber()) {
        const std::string display = ':' + std::to_string(number_);
        pid_ = fork();
        if (pid_ == 0) {
            execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "Xvfb",
                   display.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number_);
        for (int tries = 0; tries < 200 && !up(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~ForeignXvfb() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        TestSupport::ProcessDeadline deadline(pid_, TestSupport::outsideProgramLimit);
        TestSupport::reap(pid_);
    }
    bool up() const {
        struct stat status {};
        return stat(("/tmp/.X11-unix/X" + std::to_string(number_)).c_str(), &status) == 0 &&
               status.st_uid == 65534;
    }
    std::string name() const { return ':' + std::to_string(number_); }

  private:
    int number_;
    pid_t pid_ = -1;
};

TEST_F(SharingProgram, RefusesAnXServerOfAnotherUser) {
    if (getuid() != 0) GTEST_SKIP() << "only root can run an X server as another user";
    ForeignXvfb foreign;
    if (!foreign.up()) GTEST_SKIP() << "could not run Xvfb as another user here";
    setPassword(thePassword);
    startServer({}, {{"DISPLAY", foreign.name()}});
    ASSERT_TRUE(server->waitForLine("the X server at " + foreign.name() + " (from DISPLAY")) << server->log();
    EXPECT_TRUE(server->logged("belongs to uid 65534, not to this user (uid 0), so it is not shared"))
        << server->log();
    RFBLogin login = RFBLogin::attempt(thePassword);
    EXPECT_EQ(login.result, RFBLogin::Result::refused);
    EXPECT_EQ(login.reason, LinuxDesktopSession::noDisplayRefusal);
}

} // namespace

} // namespace ProgramTests
