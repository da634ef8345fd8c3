/*
 * Feeds viewers' key and pointer events through a real poster into a private X server and checks
 * what a window on that server receives. A test that needs a display starts its own, puts a window
 * on it, and opens the input over a second connection; a viewer's sink is what the test types
 * into. The two connections are served independently, so results are polled for or taken from the
 * window's record instead of being read once. Some tests stop or kill the server to see how the
 * input behaves without it.
 */
#include "Eventually.h"
#include "XvfbDisplay.h"

#include "x11/X11Connection.h"
#include "x11/X11DesktopOpeners.h"
#include "x11/XTestInput.h"
#include "x11/XTestPoster.h"

// After the project's headers: they bring Xlib's macros.
#include "TestWindow.h"
#include "TypingScenarios.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quenmire::x11;
using namespace quenmire::rfb;
using LinuxTests::TestWindow;
using LinuxTests::XvfbDisplay;
using testing::ElementsAre;
using TestSupport::eventually;

// Press and release carry the same keysym, so a tap leaves nothing of its own held, and the
// window's record gets one name for it.
void tap(InputSink& sink, std::uint32_t keysym) {
    sink.key(keysym, true);
    sink.key(keysym, false);
}

// The input gets a connection of its own, apart from the window's, and owns the poster that uses
// it.
std::shared_ptr<XTestInput> inputOn(const XvfbDisplay& xvfb) {
    return std::make_shared<XTestInput>(
        std::make_unique<XTestPoster>(X11Connection::open(xvfb.name(), xvfb.authority())));
}

TEST(XTestPoster, KeysArriveAsTheKeysymsTypedWhateverTheyNeed) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    const auto input = inputOn(xvfb);
    const auto viewer = input->forViewer();

    // The US map has no euro sign: a spare key is borrowed for it.
    for (const std::uint32_t keysym : {XK_a, XK_A, XK_1, XK_exclam, XK_EuroSign, XK_Return, XK_EuroSign})
        tap(*viewer, keysym);
    // Seven taps give seven names, as releases are not listed. The euro sign comes twice with
    // Return between, so the borrowed key has to work again after another key was used.
    EXPECT_THAT(window.take(7), ElementsAre("a", "A", "1", "exclam", "EuroSign", "Return", "EuroSign"));
    // Looked up while the key is still borrowed: after the close no key carries the euro sign, and
    // the lookup would give 0. The keycode is needed below to see that this very key is emptied.
    const auto borrowed =
        window.connection()->use([](Display* display) { return XKeysymToKeycode(display, XK_EuroSign); });
    EXPECT_NE(borrowed, 0);

    // A viewer that holds Shift still types the plain digit it sends.
    viewer->key(XK_Shift_L, true);
    // On the US map Shift+2 is an at sign, so the held Shift must not count for this key. The B
    // after it does need Shift, which shows that both directions work while the viewer holds it.
    tap(*viewer, XK_2);
    tap(*viewer, XK_B);
    viewer->key(XK_Shift_L, false);
    EXPECT_THAT(window.take(2), ElementsAre("2", "B"));

    // Num Lock decides which side of a keypad key needs Shift.
    for (const std::uint32_t keysym : {XK_KP_1, XK_KP_End, XK_Num_Lock, XK_KP_1, XK_KP_End, XK_Num_Lock})
        tap(*viewer, keysym);
    // Six taps give four names because Num Lock itself is not listed. Before it KP_1 is the side
    // that needs Shift, after it KP_End is; the second Num Lock puts the state back.
    EXPECT_THAT(window.take(4), ElementsAre("KP_1", "KP_End", "KP_1", "KP_End"));

    input->close();
    const auto symbol = [&] {
        return window.connection()->use([&](Display* display) {
            int perKeycode = 0;
            // This asks the server each time, where XKeysymToKeycode answers from the client's own
            // copy of the map, which could be out of date. The first symbol is copied out before
            // the array is freed.
            KeySym* symbols = XGetKeyboardMapping(display, borrowed, 1, &perKeycode);
            const KeySym first = symbols ? symbols[0] : NoSymbol;
            XFree(symbols);
            return first;
        });
    };
    EXPECT_TRUE(eventually([&] { return symbol() == NoSymbol; })) << "the borrowed key is empty again";
}

// The plain q right after the at sign shares its key, so a level three key left down would turn it
// into a second at sign. The capital E after the euro sign checks the same for a shifted letter.
TEST(XTestPoster, LevelThreeKeysymsArePressedWithTheLevelThreeKey) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    // The German layout puts @ on AltGr+Q and the euro sign on AltGr+E.
    LinuxTests::loadLayout(xvfb, "de");
    // Opened after the layout is loaded, so the input meets the German map from its first key on.
    const auto input = inputOn(xvfb);
    const auto viewer = input->forViewer();

    for (const std::uint32_t keysym : {XK_at, XK_q, XK_EuroSign, XK_E, XK_bar})
        tap(*viewer, keysym);
    EXPECT_THAT(window.take(5), ElementsAre("at", "q", "EuroSign", "E", "bar"));
}

// The typing scenarios through the input, started before the desktop's
// keyboard changes.
class XTestPosterTyping : public testing::Test {
  protected:
    // The members are built from top to bottom and destroyed in reverse: the scenarios, whose
    // callbacks use the viewer and the input, go first and the display goes last. Keep this order
    // when adding a member.
    XvfbDisplay xvfb;
    TestWindow window{xvfb};
    std::shared_ptr<XTestInput> input = inputOn(xvfb);
    std::shared_ptr<InputSink> viewer = input->forViewer();
    // The callbacks read `viewer` when they are called, so typing after a return reaches the new
    // sink. Between leaving and coming back the pointer is null, and a scenario must not type
    // then.
    LinuxTests::TypingScenarios scenarios{
        xvfb,
        window,
        [this](std::uint32_t keysym, bool down) { viewer->key(keysym, down); },
        {[this] { viewer.reset(); }, [this] { viewer = input->forViewer(); },
         [this] {
             // The callback holds its own copy of the pointer, so this further viewer stays as
             // long as the typist made from it.
             std::shared_ptr<InputSink> other = input->forViewer();
             return LinuxTests::Typist(
                 [other](std::uint32_t keysym, bool down) { other->key(keysym, down); });
         }}};
};

// The fixture is built anew for each test, so no borrowed key, held key or layout carries over
// from one scenario to the next.
TEST_F(XTestPosterTyping, LayoutChangesAreFollowed) {
    scenarios.layoutChangesAreFollowed();
}

TEST_F(XTestPosterTyping, TheGroupInEffectIsFollowed) {
    scenarios.theGroupInEffectIsFollowed();
}

TEST_F(XTestPosterTyping, AltGrOfOtherSystemsTypesText) {
    scenarios.altGrOfOtherSystemsTypesText();
}

TEST_F(XTestPosterTyping, ShortcutsKeepEveryModifier) {
    scenarios.shortcutsKeepEveryModifier();
}

TEST_F(XTestPosterTyping, AKeylessCharacterNeverStaysDown) {
    scenarios.aKeylessCharacterNeverStaysDown();
}

TEST_F(XTestPosterTyping, CapitalsWithoutAKeyArriveAsCapitals) {
    scenarios.capitalsWithoutAKeyArriveAsCapitals();
}

TEST_F(XTestPosterTyping, LateReadersFindEveryBorrowedCharacter) {
    scenarios.lateReadersFindEveryBorrowedCharacter();
}

TEST_F(XTestPosterTyping, LevelThreeShortcutsKeepControl) {
    scenarios.levelThreeShortcutsKeepControl();
}

TEST_F(XTestPosterTyping, KeysymsThatActOnTheServerDoNothing) {
    scenarios.keysymsThatActOnTheServerDoNothing();
}

TEST_F(XTestPosterTyping, BorrowedKeysAreGivenBackWhenTheViewerLeaves) {
    scenarios.borrowedKeysAreGivenBackWhenTheViewerLeaves();
}

TEST_F(XTestPosterTyping, FirstBorrowedCharacterOfAFreshSessionReadsRight) {
    scenarios.firstBorrowedCharacterOfAFreshSessionReadsRight();
}

TEST_F(XTestPosterTyping, HeldKeysGoUpWhicheverCaseTheyAreReleasedAs) {
    scenarios.heldKeysGoUpWhicheverCaseTheyAreReleasedAs();
}

TEST_F(XTestPosterTyping, KeysSharedBetweenViewersGoUpAndStillType) {
    scenarios.keysSharedBetweenViewersGoUpAndStillType();
}

TEST_F(XTestPosterTyping, KeysAViewerHoldsGoUpWhenItLeaves) {
    scenarios.keysAViewerHoldsGoUpWhenItLeaves();
}

TEST_F(XTestPosterTyping, ABackSpaceHeldUnderTheTerminateOptionGoesUp) {
    scenarios.aBackSpaceHeldUnderTheTerminateOptionGoesUp();
}

TEST_F(XTestPosterTyping, KeysOfViewersWithOtherLayoutsGoUp) {
    scenarios.keysOfViewersWithOtherLayoutsGoUp();
}

TEST_F(XTestPosterTyping, ControlAndAltNeverMakeTheChordOfAHeldKey) {
    scenarios.controlAndAltNeverMakeTheChordOfAHeldKey();
}

TEST_F(XTestPosterTyping, TheServerLivesOnWhenControlAndAltComeOverAHeldBackSpace) {
    scenarios.theServerLivesOnWhenControlAndAltComeOverAHeldBackSpace();
}

TEST(XTestPoster, ButtonsAndTheWheelArriveAndThePointerStaysOnTheScreen) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    const auto input = inputOn(xvfb);
    const auto viewer = input->forViewer();

    // The test's client may be answered before the input's events are
    // done: what the server holds is waited for.
    viewer->pointer(5000, 9000, 0);
    // The point lies far outside a screen of 640 by 480 and must end up on its last pixel, 639,
    // 479.
    EXPECT_TRUE(eventually([&] { return window.pointerPosition() == std::pair(639, 479); }));
    viewer->pointer(100, 50, 0);
    // A mask tells the state of all buttons at once, with bit n for button n+1: 0x10 is bit 4 and
    // presses button 5, and the 0x00 after it releases that button. Seven such pairs make the
    // fourteen events expected below.
    for (const std::uint8_t mask :
         {0x01, 0x00, 0x02, 0x00, 0x04, 0x00, 0x08, 0x00, 0x10, 0x00, 0x20, 0x00, 0x40, 0x00})
        viewer->pointer(100, 50, mask);
    EXPECT_THAT(window.take(14), ElementsAre("b+1", "b-1", "b+2", "b-2", "b+3", "b-3", "b+4", "b-4", "b+5",
                                             "b-5", "b+6", "b-6", "b+7", "b-7"));
    EXPECT_TRUE(eventually([&] { return window.pointerPosition() == std::pair(100, 50); }));
}

TEST(XTestPoster, ReleaseAllLeavesNothingThatViewerPressedHeld) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    const auto input = inputOn(xvfb);
    const auto first = input->forViewer();
    const auto second = input->forViewer();

    // The first viewer holds a modifier, a shifted letter, a borrowed key and buttons 1 and 3, so
    // that its release has to cope with each kind. The second holds one plain key that must
    // survive it.
    first->key(XK_Control_L, true);
    first->key(XK_A, true);
    first->key(XK_EuroSign, true);
    first->pointer(10, 10, 0x01 | 0x04);
    second->key(XK_b, true);
    window.take(4);

    const KeyCode b =
        window.connection()->use([](Display* display) { return XKeysymToKeycode(display, XK_b); });
    first->releaseAll();
    // Keys and buttons are compared together: exactly the second viewer's b is down and no button
    // is. A key of the first viewer still held, or b let go with the rest, fails the test.
    EXPECT_TRUE(eventually([&] { return window.held() == std::pair(std::vector<int>{b}, 0u); }))
        << testing::PrintToString(window.held());
    // Called on the input instead of a viewer's sink, this lets go of the second viewer's key as
    // well.
    input->releaseAll();
    EXPECT_TRUE(eventually([&] { return window.held() == std::pair(std::vector<int>{}, 0u); }))
        << testing::PrintToString(window.held());
}

TEST(XTestPosterConcurrency, InputToADisplayThatWentAwayIsDropped) {
    XvfbDisplay xvfb;
    const auto input = inputOn(xvfb);
    const auto viewer = input->forViewer();
    // Pressed before the server goes, so that there is a held key to release when it can no longer
    // be released.
    viewer->key(XK_a, true);
    xvfb.stop();
    // The session's reader thread meets the loss; the input goes on the
    // test's thread.
    std::thread reader([viewer] {
        // Nothing is asserted here: the test passes when the calls come back. An exception leaving
        // this thread would end the whole test program.
        for (const std::uint32_t keysym : {XK_a, XK_b, XK_EuroSign})
            tap(*viewer, keysym);
        viewer->pointer(1, 1, 1);
    });
    // The join puts the release and the close after the typing, when the loss of the display has
    // already been met.
    reader.join();
    viewer->releaseAll();
    input->close();
}

} // namespace

namespace {

TEST(XTestInputTiming, TheGiveUpTimeComesFromTheEnvironmentWhenItIsANumberOfSeconds) {
    // An empty `set` means that the variable is absent, which differs from being set to an empty
    // string: both give the default, but only the second is logged.
    struct Case {
        std::optional<std::string> set;
        double seconds;
        bool said;
    };
    // The rows sit on both sides of the limits: 0.5 is taken and 0.05 refused, 3600 is taken and
    // 3601 refused. A refused value gives 10 seconds and a logged line, never the nearest limit.
    // Text before or after the number refuses it too.
    const std::vector<Case> cases{
        {std::nullopt, 10, false}, {"1", 1, false},    {"0.5", 0.5, false},
        {"3600", 3600, false},     {"", 10, true},     {"0", 10, true},
        {"0.05", 10, true},        {"3601", 10, true}, {"2s", 10, true},
        {" 2", 10, true},          {"-1", 10, true},   {"nan", 10, true},
    };
    for (const Case& c : cases) {
        quenmire::support::Environment environment{{"HOME", "/home/someone"}};
        if (c.set) environment[XTestInputTiming::giveUpVariable] = *c.set;
        std::vector<std::string> lines;
        const auto timing =
            XTestInputTiming::from(environment, [&](const std::string& line) { lines.push_back(line); });
        const std::string what = c.set.value_or("(unset)");
        // Comparing doubles exactly is fine here, because 0.5 and the whole numbers in the table
        // have exact binary forms.
        EXPECT_EQ(timing.giveUpSeconds, c.seconds) << what;
        EXPECT_EQ(!lines.empty(), c.said) << what;
    }
}

TEST(X11DesktopOpenersConcurrency, InputAndClipboardBelongToTheDisplaysOwnerAndCloseTheirConnections) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    std::shared_ptr<X11Connection> inputConnection;
    auto clipboardConnection = X11Connection::open(xvfb.name(), xvfb.authority());
    const auto input = openXTestInput(
        [&](const X11Connection::Options& options) {
            // The assignment keeps a second reference to the connection the input uses, so the
            // test can still try it after the close.
            return inputConnection = X11Connection::open(xvfb.name(), xvfb.authority(), options);
        },
        [](const std::string&) {});
    const auto clipboard = openX11Clipboard(clipboardConnection);
    // The server is a child of this process and runs as the same user, hence the expected owner.
    EXPECT_EQ(input.owner, getuid());
    EXPECT_EQ(clipboard.owner, getuid());

    const auto viewer = input.sink->forViewer();
    viewer->key(XK_a, true);
    // Waits until the press has arrived. Without this, nothing being held after the close could
    // just mean that the key never went down.
    window.take(1);
    input.close();
    clipboard.close();
    // The test's references keep both connection objects alive, so it is the close itself that
    // makes their use throw.
    EXPECT_THROW(inputConnection->use([](Display*) {}), X11Error);
    EXPECT_THROW(clipboardConnection->use([](Display*) {}), X11Error);
    EXPECT_TRUE(eventually([&] { return window.held() == std::pair(std::vector<int>{}, 0u); }))
        << "closing released the key";
    // A sink may outlive its input: a key sent after the close has to return without throwing.
    viewer->key(XK_b, true);
}

} // namespace

namespace {

// Lines a poster logs, from whichever thread typed.
struct LoggedLines {
    std::mutex mutex;
    std::vector<std::string> lines;

    // Returns a copy made under the lock, so callers can search or print it while other threads go
    // on logging.
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return lines;
    }

    // Takes the lock through `taken`, so it must not be called with the mutex held: a std::mutex
    // cannot be locked twice by one thread.
    bool said(const std::string& part) {
        const auto all = taken();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
};

// A poster's options that reopen on `xvfb` and log to `logged`.
// `stuckLimit` is long enough that a busy machine's Xvfb, once it answers
// again, is not given up a second time.
XTestPoster::Options reopeningOn(const XvfbDisplay& xvfb, const std::shared_ptr<LoggedLines>& logged) {
    XTestPoster::Options options;
    options.stuckLimit = 2;
    // Name and authority are captured as copies, so the function does not depend on the display
    // object when a poster calls it later.
    options.reopen = [name = xvfb.name(), authority = xvfb.authority()] {
        return X11Connection::open(name, authority, {.answerSeconds = 0.5});
    };
    // The shared pointer is captured by value, so the lines live as long as anything that may
    // still log to them.
    options.log = [logged](const std::string& line) {
        std::lock_guard lock(logged->mutex);
        logged->lines.push_back(line);
    };
    return options;
}

// An X server that stops answering (here stopped by a signal) holds no
// viewer's input back for ever: the call waiting on it gives the
// connection up, which is said once, and once the server answers again a
// fresh connection takes the viewers' input there.
TEST(XTestPosterConcurrency, AStoppedXServerIsGivenUpOnAndInputComesBack) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    auto logged = std::make_shared<LoggedLines>();
    const XTestPoster::Options options = reopeningOn(xvfb, logged);
    const auto input = std::make_shared<XTestInput>(
        std::make_unique<XTestPoster>(X11Connection::open(xvfb.name(), xvfb.authority()), options));
    const auto first = input->forViewer();
    const auto second = input->forViewer();
    // The first key of an input asks the server for the keyboard's state.
    ASSERT_EQ(kill(xvfb.pid(), SIGSTOP), 0);
    auto done = std::make_shared<std::atomic<int>>(0);
    std::thread typing([first, done] {
        first->key(XK_a, true);
        first->key(XK_a, false);
        ++*done;
    });
    std::thread pointing([second, done] {
        second->pointer(10, 10, 0);
        ++*done;
    });
    // Both viewers have to get through while the server is still stopped. A fatal assertion here
    // would leave the function with threads not yet joined, which ends the program, so this one
    // only records the failure.
    EXPECT_TRUE(eventually([&] { return *done == 2; })) << testing::PrintToString(logged->taken());
    // The server runs again before the joins, so that a thread still waiting on it has a chance to
    // finish.
    kill(xvfb.pid(), SIGCONT);
    typing.join();
    pointing.join();

    // The move is sent again on each poll, because one sent before the fresh connection is in use
    // may not arrive.
    EXPECT_TRUE(eventually([&] {
        second->pointer(321, 123, 0);
        return window.pointerPosition() == std::pair(321, 123);
    })) << testing::PrintToString(logged->taken());
    tap(*second, XK_b);
    const auto typed = window.take(1);
    ASSERT_FALSE(typed.empty()) << testing::PrintToString(logged->taken());
    // Only the last name is checked, since the a typed during the silence may have come through
    // before it.
    EXPECT_EQ(typed.back(), "b");
    const auto lines = logged->taken();
    // Two viewers typed into the silence, yet the giving up is to be logged once and not once for
    // each.
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) { return line.find("given up") != std::string::npos; }),
        1)
        << testing::PrintToString(lines);
    EXPECT_THAT(lines, testing::Contains(testing::HasSubstr("a fresh connection to the X display")));
    input->close();
}

// The keys a viewer types while the X server does not answer wait, and
// follow on the fresh connection once the server answers again; past the
// backlog's bound they are dropped, and the log counts them.
TEST(XTestPosterConcurrency, KeysTypedWhileTheXServerDoesNotAnswerFollowOnceItDoes) {
    XvfbDisplay xvfb;
    TestWindow window(xvfb);
    auto logged = std::make_shared<LoggedLines>();
    XTestPoster::Options options = reopeningOn(xvfb, logged);
    // Small enough that the 24 letters typed further down do not all fit.
    options.backlogBound = 16;
    const auto said = [logged](const std::string& part) { return logged->said(part); };
    const auto input = std::make_shared<XTestInput>(
        std::make_unique<XTestPoster>(X11Connection::open(xvfb.name(), xvfb.authority()), options));
    const std::shared_ptr<InputSink> viewer = input->forViewer();
    // The keyboard's map and state are known before the server stops.
    tap(*viewer, XK_a);
    ASSERT_EQ(window.take(1), std::vector<std::string>{"a"});
    // Let go on the server too, or it repeats once it runs again.
    ASSERT_TRUE(eventually([&] { return window.held().first.empty(); }));

    ASSERT_EQ(kill(xvfb.pid(), SIGSTOP), 0);
    // A capital as viewers type it: Shift changes the keyboard's state, so
    // the capital's press asks the server for it, and waits past the limit.
    std::thread typing([viewer] {
        viewer->key(XK_Shift_L, true);
        tap(*viewer, XK_B);
        viewer->key(XK_Shift_L, false);
    });
    // The result is kept and asserted later: the thread must first be joined and the server set
    // running again, whatever happened.
    const bool gaveUp = eventually([&] { return said("the connection is given up"); });
    typing.join();
    // More than the backlog holds.
    std::string letters;
    // From c to z makes 24 letters. The keysym of a small Latin letter equals its character code,
    // which is why the cast is enough.
    for (char letter = 'c'; letter <= 'z'; ++letter) {
        tap(*viewer, static_cast<std::uint32_t>(letter));
        letters += letter;
    }
    kill(xvfb.pid(), SIGCONT);
    ASSERT_TRUE(gaveUp) << testing::PrintToString(logged->taken());
    ASSERT_TRUE(eventually([&] { return said("a fresh connection to the X display"); }))
        << testing::PrintToString(logged->taken());
    // A marker typed after the fresh connection is reported: what was kept from the silence comes
    // before it, so reading up to it gets all the kept letters.
    tap(*viewer, XK_0);

    const auto typed = window.takeTypedThrough("0");
    // At least the capital, one letter and the marker. The loop below relies on this, as it starts
    // at the second entry and stops before the last.
    ASSERT_GE(typed.size(), 3u) << testing::PrintToString(typed);
    EXPECT_EQ(typed.front(), "Shift+B");
    std::string kept;
    // Leaves out the capital and the marker: Shift+B, c, d, 0 gives "cd".
    for (auto name = typed.begin() + 1; name + 1 != typed.end(); ++name)
        kept += *name;
    EXPECT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), letters.size()) << "some of the letters are past the bound";
    // Comparing with a prefix of the same length rules out gaps and swaps: after "cd" the next
    // kept letter can only be e.
    EXPECT_EQ(kept, letters.substr(0, kept.size())) << "the letters arrive in order, the first ones";
    // The logged count has to match what is missing: with 10 of the 24 letters kept, it must say
    // 14 events.
    EXPECT_TRUE(said(std::to_string(letters.size() - kept.size()) + " events sent while the X display " +
                     xvfb.name() + " did not answer were dropped"))
        << testing::PrintToString(logged->taken());
    input->close();
}

} // namespace
