#pragma once

// What people type on desktops whose keyboard is not a plain US one, run
// through whatever carries a viewer's keys to the X server: the input
// itself, or a sharing program with a real viewer in front of it. Each
// scenario checks what a test window reads, with its modifiers, and what
// the server holds.

// The X fixtures first: Xlib's macros come after Google Test.
#include "TestWindow.h"
#include "XvfbDisplay.h"

#include "Eventually.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace LinuxTests {

// Sets the desktop's layouts ("de", "us,ru") as a desktop session does,
// with the keymap compiled here and loaded into the server: the server's
// own compiling (setxkbmap alone) shares a cache between servers that fails
// now and then when several start or compile at once.
// `options` are setxkbmap's ("terminate:ctrl_alt_bksp").
inline void loadLayout(const XvfbDisplay& xvfb, const std::string& layouts, const std::string& options = "") {
    const auto outcome = xvfb.run(
        {"timeout", "20", "sh", "-c",
         "setxkbmap -print -layout \"$0\" -option \"$1\" | xkbcomp -w 0 - \"$DISPLAY\"", layouts, options});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
}

// Sends one key event as a viewer does (a keysym, pressed or released).
using Typist = std::function<void(std::uint32_t keysym, bool down)>;

// Ends the viewer's session, or begins a new one that the typist then
// reaches: for the scenarios of viewers that leave and come. `another`
// opens a second viewer's session, which lasts as long as its typist.
struct ViewerSessions {
    std::function<void()> leave;
    std::function<void()> come;
    std::function<Typist()> another;
};

class TypingScenarios {
  public:
    TypingScenarios(XvfbDisplay& xvfb, TestWindow& window, Typist typist, ViewerSessions sessions = {})
        : xvfb_(xvfb), window_(window), typist_(std::move(typist)), sessions_(std::move(sessions)) {}

    // A US viewer on a desktop whose layout became German after the input
    // started, then US again, then German: each key arrives as typed.
    void layoutChangesAreFollowed() {
        layout("de");
        const std::vector<std::string> german{"Mod5+at", "y", "z", "Shift+ampersand"};
        usViewerTypes();
        EXPECT_EQ(window_.takeTyped(4), german) << "German";
        layout("us");
        usViewerTypes();
        EXPECT_EQ(window_.takeTyped(4), (std::vector<std::string>{"Shift+at", "y", "z", "Shift+ampersand"}))
            << "US again";
        layout("de");
        usViewerTypes();
        EXPECT_EQ(window_.takeTyped(4), german) << "German again";
        EXPECT_TRUE(nothingHeld());
    }

    // The second group (Russian) in effect: its letters on their keys, the
    // first group's letters on a borrowed key, the group left as it was.
    void theGroupInEffectIsFollowed() {
        layout("us,ru");
        lockGroup(1);
        for (const std::uint32_t keysym :
             {std::uint32_t{XK_a}, std::uint32_t{XK_q}, std::uint32_t{XK_Cyrillic_ef}, std::uint32_t{XK_A},
              std::uint32_t{XK_Cyrillic_SHORTI}})
            tap(keysym);
        EXPECT_EQ(window_.takeTyped(5),
                  (std::vector<std::string>{"a", "q", "Cyrillic_ef", "Shift+A", "Shift+Cyrillic_SHORTI"}));
        EXPECT_EQ(group(), 1) << "the desktop's group is kept";
        // A shortcut with a letter of the first group: the letter, with Control.
        typist_(XK_Control_L, true);
        tap(XK_c);
        typist_(XK_Control_L, false);
        EXPECT_EQ(window_.takeTyped(1), std::vector<std::string>{"Control+c"});
        lockGroup(0);
        tap(XK_Cyrillic_ef);
        tap(XK_a);
        EXPECT_EQ(window_.takeTyped(2), (std::vector<std::string>{"Cyrillic_ef", "a"}));
        EXPECT_TRUE(nothingHeld());
    }

    // A Windows viewer's AltGr (Control_L and Alt_R) on a German desktop:
    // text arrives without Control and Alt; a letter with them is a
    // shortcut and keeps them.
    void altGrOfOtherSystemsTypesText() {
        layout("de");
        typist_(XK_Control_L, true);
        typist_(XK_Alt_R, true);
        tap(XK_at);
        tap(XK_EuroSign);
        tap(XK_backslash);
        tap(XK_q);
        typist_(XK_Alt_R, false);
        typist_(XK_Control_L, false);
        EXPECT_EQ(window_.takeTyped(4),
                  (std::vector<std::string>{"Mod5+at", "Mod5+EuroSign", "Mod5+backslash", "Control+Mod1+q"}));
        EXPECT_TRUE(nothingHeld());
    }

    // Shortcuts keep every modifier the viewer holds, Shift included.
    void shortcutsKeepEveryModifier() {
        typist_(XK_Shift_L, true);
        tap(XK_Tab);
        tap(XK_ISO_Left_Tab);
        typist_(XK_Control_L, true);
        tap(XK_C);
        tap(XK_c);
        typist_(XK_Control_L, false);
        typist_(XK_Shift_L, false);
        EXPECT_EQ(window_.takeTyped(4), (std::vector<std::string>{"Shift+ISO_Left_Tab", "Shift+ISO_Left_Tab",
                                                                  "Shift+Control+C", "Shift+Control+C"}));
        EXPECT_TRUE(nothingHeld());
    }

    // A character with no key typed while a letter is held: it goes up at
    // once (so it cannot repeat), and so does the letter, whose key the
    // viewer's keyboard repeats no more; the letter's release does nothing,
    // and its next press types it.
    void aKeylessCharacterNeverStaysDown() {
        // The server's own repeat would add presses of the held letter.
        window_.connection()->use([](Display* display) {
            XAutoRepeatOff(display);
            XSync(display, False);
        });
        typist_(XK_a, true);
        typist_(XK_EuroSign, true);
        EXPECT_EQ(window_.take(2), (std::vector<std::string>{"a", "EuroSign"}));
        EXPECT_TRUE(nothingHeld()) << "neither stays down";
        typist_(XK_EuroSign, false);
        typist_(XK_a, false);
        tap(XK_a);
        EXPECT_EQ(window_.take(1), std::vector<std::string>{"a"});
        EXPECT_TRUE(nothingHeld());
    }

    // Capitals of letters the layout lacks, the first time and with or
    // without the viewer's Shift: the borrowed key holds both cases.
    void capitalsWithoutAKeyArriveAsCapitals() {
        typist_(XK_Shift_L, true);
        tap(XK_Udiaeresis);
        tap(XK_Udiaeresis);
        typist_(XK_Shift_L, false);
        tap(XK_Adiaeresis);
        tap(XK_odiaeresis);
        EXPECT_EQ(window_.takeTyped(4), (std::vector<std::string>{"Shift+Udiaeresis", "Shift+Udiaeresis",
                                                                  "Shift+Adiaeresis", "odiaeresis"}));
        EXPECT_TRUE(nothingHeld());
    }

    // Characters with no key read by a client that looks keys up only when
    // it handles them, long after they were typed: none is lost.
    void lateReadersFindEveryBorrowedCharacter() {
        const std::vector<std::uint32_t> keyless{XK_EuroSign, XK_Cyrillic_zhe, XK_Greek_alpha,
                                                 XK_hebrew_aleph, XK_Thai_kokai};
        std::vector<std::string> expected;
        for (int i = 0; i < 100; ++i) {
            const std::uint32_t keysym = keyless[static_cast<std::size_t>(i) % keyless.size()];
            tap(keysym);
            expected.push_back(XKeysymToString(keysym));
        }
        EXPECT_EQ(window_.take(100), expected);
        EXPECT_TRUE(nothingHeld());
    }

    // Shortcuts with characters that need AltGr on a German desktop (Ctrl+[
    // is vim's Escape, Ctrl+] follows a link): they arrive with Control and
    // the level shift, as a person's Ctrl+AltGr+8 does. The AltGr of other
    // systems (Control_L with Alt_R, or Control and Alt as Windows viewers
    // send it) still types the character alone.
    void levelThreeShortcutsKeepControl() {
        layout("de");
        typist_(XK_Control_L, true);
        for (const std::uint32_t keysym : {XK_bracketleft, XK_bracketright, XK_backslash, XK_at})
            tap(keysym);
        typist_(XK_Control_L, false);
        EXPECT_EQ(window_.takeTyped(4),
                  (std::vector<std::string>{"Control+Mod5+bracketleft", "Control+Mod5+bracketright",
                                            "Control+Mod5+backslash", "Control+Mod5+at"}));
        for (const std::uint32_t alt : {XK_Alt_R, XK_Alt_L}) {
            typist_(XK_Control_L, true);
            typist_(alt, true);
            tap(XK_at);
            typist_(alt, false);
            typist_(XK_Control_L, false);
        }
        EXPECT_EQ(window_.takeTyped(2), (std::vector<std::string>{"Mod5+at", "Mod5+at"}));
        EXPECT_TRUE(nothingHeld());
    }

    // Keysyms whose XKB action acts on the X server rather than types: no
    // key is bound to them and none of them does anything. The server lives
    // on and Slow Keys stays off.
    void keysymsThatActOnTheServerDoNothing() {
        const std::vector<std::uint32_t> acting{XK_Terminate_Server, XK_SlowKeys_Enable, XF86XK_Switch_VT_1,
                                                XF86XK_Ungrab};
        const auto carriedBefore = carriers(acting);
        for (const std::uint32_t keysym : acting)
            tap(keysym);
        tap(XK_b); // a mark: everything before it has reached the server
        EXPECT_EQ(window_.take(1), std::vector<std::string>{"b"});
        EXPECT_EQ(carriers(acting), carriedBefore) << "no key is bound to them";
        EXPECT_FALSE(slowKeysOn());
        EXPECT_TRUE(nothingHeld());
    }

    // Characters that no key types are borrowed while a viewer is there, and
    // given back when the last viewer leaves.
    void borrowedKeysAreGivenBackWhenTheViewerLeaves() {
        const std::vector<std::uint32_t> keyless{XK_EuroSign, XK_Cyrillic_zhe, XK_Greek_alpha};
        for (const std::uint32_t keysym : keyless)
            tap(keysym);
        EXPECT_EQ(window_.take(3), (std::vector<std::string>{"EuroSign", "Cyrillic_zhe", "Greek_alpha"}));
        EXPECT_TRUE(carriedBy(keyless));
        sessions_.leave();
        EXPECT_TRUE(TestSupport::eventually([&] { return !carriedBy(keyless); })) << "given back";
        sessions_.come();
    }

    // The first character that no key types, in each of twenty fresh
    // sessions, typed at full speed right after keys that a plain Xlib
    // client (one that reads its keyboard map at the first key it gets) is
    // still reading its map for, as a viewer's stream arrives while the
    // client works: the client reads it right every time.
    void firstBorrowedCharacterOfAFreshSessionReadsRight() {
        for (int session = 0; session < 20; ++session) {
            sessions_.leave();
            ASSERT_TRUE(TestSupport::eventually([&] { return !carriedBy({XK_EuroSign}); }))
                << "no key is borrowed before session " << session;
            sessions_.come();
            TestWindow plain(xvfb_, {.readsMapFirst = false, .overrideRedirect = true});
            std::jthread viewer([this] {
                tap(XK_a);
                tap(XK_1);
                typist_(XK_Shift_L, true);
                tap(XK_A);
                typist_(XK_Shift_L, false);
                tap(XK_EuroSign);
                tap(XK_b);
            });
            const auto read = plain.take(5);
            viewer.join();
            ASSERT_EQ(read, (std::vector<std::string>{"a", "1", "A", "EuroSign", "b"}))
                << "session " << session;
        }
    }

    // What both sharing programs keep from the X server, whatever the
    // input beneath would type: a viewer's Ctrl+Alt+Delete with either Alt
    // (which opens the desktop's log-out dialog), and its lock keys, pressed
    // or held (whose state would stay behind on the desktop's own keyboard).
    // A Delete held before Control and Alt is typed, and goes up at its
    // release. The input alone types them all.
    void controlAltDeleteAndLockKeysReachNothing() {
        // The server's own repeat of the held Delete would add presses.
        window_.connection()->use([](Display* display) {
            XAutoRepeatOff(display);
            XSync(display, False);
        });
        for (const std::uint32_t alt : {XK_Alt_L, XK_Alt_R}) {
            typist_(XK_Control_L, true);
            typist_(alt, true);
            tap(XK_Delete);
            typist_(alt, false);
            typist_(XK_Control_L, false);
        }
        tap(XK_Caps_Lock);
        tap(XK_Shift_Lock);
        tap(XK_Num_Lock);
        tap(XK_a);
        typist_(XK_Caps_Lock, true);
        tap(XK_a);
        typist_(XK_Caps_Lock, false);
        typist_(XK_Delete, true);
        typist_(XK_Control_L, true);
        typist_(XK_Alt_L, true);
        typist_(XK_Delete, true); // the viewer's repeat, under Control and Alt
        typist_(XK_Delete, false);
        typist_(XK_Alt_L, false);
        typist_(XK_Control_L, false);
        tap(XK_b);
        EXPECT_EQ(window_.takeTyped(4), (std::vector<std::string>{"a", "a", "Delete", "b"}));
        EXPECT_EQ(lockedModifiers(), 0u) << "the desktop's own lock state is kept";
        EXPECT_TRUE(nothingHeld());
    }

    // A text sent as keystrokes all at once (as viewers send their
    // clipboard), far faster than the desktop takes keys: every letter
    // arrives, in order.
    void aLongTextSentAtOnceArrivesWhole() {
        constexpr int letters = 2500;
        std::vector<std::string> sent;
        for (int i = 0; i < letters; ++i) {
            const auto letter = static_cast<std::uint32_t>(XK_a + i % 26);
            sent.push_back(std::string(1, static_cast<char>('a' + i % 26)));
            tap(letter);
        }
        // A piece at a time: a slow desktop takes seconds over the whole.
        std::vector<std::string> read;
        while (read.size() < sent.size()) {
            const auto piece = window_.take(std::min<std::size_t>(100, sent.size() - read.size()));
            if (piece.empty()) break;
            read.insert(read.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(read, sent);
        EXPECT_TRUE(nothingHeld());
    }

    // A viewer holds a key while Shift changes what it types, and lets go
    // of it as the other case or level, as viewers send it (TigerVNC among
    // them). Whatever the X server's own repeat adds while it is held, the
    // key goes up at the last release: a mark typed after each sequence is
    // the last key the window reads, and no key is down, so none can repeat
    // by itself.
    void heldKeysGoUpWhicheverCaseTheyAreReleasedAs() {
        struct Sequence {
            const char* name;
            std::vector<std::pair<std::uint32_t, bool>> keys;
            // What the window may read before the mark, the first first.
            std::vector<std::string> typed;
        };
        const std::vector<Sequence> sequences = {
            {"a held, Shift, A repeated and let go, Shift up",
             {{XK_a, true},
              {XK_a, true},
              {XK_Shift_L, true},
              {XK_A, true},
              {XK_A, true},
              {XK_A, false},
              {XK_Shift_L, false}},
             {"a", "Shift+A"}},
            {"a, Shift, A, Shift up, a up",
             {{XK_a, true}, {XK_Shift_L, true}, {XK_A, true}, {XK_Shift_L, false}, {XK_a, false}},
             {"a", "Shift+A"}},
            {"1 twice, Shift, ! twice, ! up, Shift up",
             {{XK_1, true},
              {XK_1, true},
              {XK_Shift_L, true},
              {XK_exclam, true},
              {XK_exclam, true},
              {XK_exclam, false},
              {XK_Shift_L, false}},
             {"1", "Shift+exclam"}},
            {"Shift, A, Shift up, a, a up",
             {{XK_Shift_L, true}, {XK_A, true}, {XK_Shift_L, false}, {XK_a, true}, {XK_a, false}},
             {"Shift+A", "a"}},
            {"a, Shift, A up with no repeat, Shift up",
             {{XK_a, true}, {XK_Shift_L, true}, {XK_A, false}, {XK_Shift_L, false}},
             {"a", "Shift+A"}},
        };
        for (const auto& sequence : sequences) {
            for (const auto& [keysym, down] : sequence.keys)
                typist_(keysym, down);
            expectGoneUp(sequence.name, sequence.typed);
        }
    }

    // Two viewers at once: a key that both hold goes up when the last lets
    // go, one's Shift never leaves the other's held key down, and a
    // character whose key the other holds is still typed.
    void keysSharedBetweenViewersGoUpAndStillType() {
        const Typist other = sessions_.another();
        struct Sequence {
            const char* name;
            // Which viewer (0: this one, 1: the other), the keysym, pressed
            // or released, and the keysyms the X server then holds.
            std::vector<std::tuple<int, std::uint32_t, bool, std::vector<std::uint32_t>>> steps;
            std::vector<std::string> typed;
            // A character that must be among them.
            std::string mustType;
        };
        const std::vector<Sequence> sequences = {
            {"one holds a, the other holds Shift, the first's repeat and release",
             {{0, XK_a, true, {XK_a}},
              {1, XK_Shift_L, true, {XK_a, XK_Shift_L}},
              {0, XK_a, true, {XK_Shift_L}},
              {0, XK_a, false, {XK_Shift_L}},
              {1, XK_Shift_L, false, {}}},
             {"a", "Shift+A"},
             ""},
            {"one holds 1 (tapped), the other holds Shift, the first's repeat and release",
             {{0, XK_1, true, {}},
              {1, XK_Shift_L, true, {XK_Shift_L}},
              {0, XK_1, true, {XK_Shift_L}},
              {0, XK_1, false, {XK_Shift_L}},
              {1, XK_Shift_L, false, {}}},
             {"1", "Shift+exclam"},
             ""},
            {"one holds Shift and $ (tapped), the other taps 4",
             {{1, XK_Shift_L, true, {XK_Shift_L}},
              {1, XK_dollar, true, {XK_Shift_L}},
              {0, XK_4, true, {XK_Shift_L}},
              {0, XK_4, false, {XK_Shift_L}},
              {1, XK_dollar, false, {XK_Shift_L}},
              {1, XK_Shift_L, false, {}}},
             {"Shift+dollar", "4"},
             "4"},
            {"one holds a, the other types Shift+A",
             {{1, XK_a, true, {XK_a}},
              {0, XK_Shift_L, true, {XK_a, XK_Shift_L}},
              {0, XK_A, true, {XK_a, XK_Shift_L}},
              {0, XK_A, false, {XK_a, XK_Shift_L}},
              {0, XK_Shift_L, false, {XK_a}},
              {1, XK_a, false, {}}},
             {"a", "Shift+A"},
             "Shift+A"},
            {"both hold a, one lets go, then the other",
             {{0, XK_a, true, {XK_a}},
              {1, XK_a, true, {XK_a}},
              {0, XK_a, false, {XK_a}},
              {1, XK_a, false, {}}},
             {"a"},
             ""},
        };
        for (const auto& sequence : sequences) {
            for (std::size_t index = 0; index < sequence.steps.size(); ++index) {
                const auto& [viewer, keysym, down, held] = sequence.steps[index];
                const Typist& typist = viewer == 0 ? typist_ : other;
                typist(keysym, down);
                // The other viewer's next key comes after this one has
                // reached the X server (a tap leaves no key down to wait for).
                EXPECT_TRUE(eventuallyHeld(keycodesOf(held)))
                    << sequence.name << ": " << XKeysymToString(keysym);
                if (index + 1 < sequence.steps.size() && std::get<0>(sequence.steps[index + 1]) != viewer)
                    reached(typist);
            }
            expectGoneUp(sequence.name, sequence.typed);
            if (!sequence.mustType.empty()) {
                EXPECT_NE(std::find(lastTyped_.begin(), lastTyped_.end(), sequence.mustType),
                          lastTyped_.end())
                    << sequence.name << ": " << sequence.mustType << " is typed";
            }
        }
    }

    // A viewer that leaves in the middle of typing, with a letter held and
    // renewed under its capital by a repeat after Shift, and a key that the
    // other viewer holds too: its keys go up with it, and the other's stays
    // down for that one until it lets go.
    void keysAViewerHoldsGoUpWhenItLeaves() {
        const Typist other = sessions_.another();
        other(XK_c, true);
        EXPECT_TRUE(eventuallyHeld(keycodesOf({XK_c})));
        for (const auto& [keysym, down] : std::vector<std::pair<std::uint32_t, bool>>{
                 {XK_c, true}, {XK_a, true}, {XK_a, true}, {XK_Shift_L, true}, {XK_A, true}})
            typist_(keysym, down);
        EXPECT_TRUE(eventuallyHeld(keycodesOf({XK_a, XK_Shift_L, XK_c})));
        sessions_.leave();
        EXPECT_TRUE(eventuallyHeld(keycodesOf({XK_c}))) << "only the other viewer's key is down";
        sessions_.come();
        other(XK_c, false);
        expectGoneUp("a viewer left with a, Shift and c down", {"c", "a", "Shift+A", "Shift+C"});
    }

    // A BackSpace held while Control and Alt go down, on a desktop where
    // Ctrl+Alt+BackSpace would end the X server: it goes up at its release,
    // and the server lives on.
    void aBackSpaceHeldUnderTheTerminateOptionGoesUp() {
        loadLayout(xvfb_, "us", "terminate:ctrl_alt_bksp");
        for (const auto& [keysym, down] : std::vector<std::pair<std::uint32_t, bool>>{{XK_BackSpace, true},
                                                                                      {XK_Control_L, true},
                                                                                      {XK_Alt_L, true},
                                                                                      {XK_BackSpace, true},
                                                                                      {XK_BackSpace, false},
                                                                                      {XK_Alt_L, false},
                                                                                      {XK_Control_L, false}})
            typist_(keysym, down);
        expectGoneUp("BackSpace under Control and Alt", {"BackSpace", "Terminate_Server"});
    }

    // Viewers whose layout is not the desktop's (German over US), or that
    // name a key by the state at its release, change the keysym of a key
    // they hold: 2 gives " under Shift, q repeats as @ under AltGr. Each
    // sequence, sent as such viewers send it (AltGr and Caps Lock are
    // their own: the key filter keeps them from the desktop, so they are
    // left out here), leaves no key down with the viewer still there, and
    // the viewer's next press of the key types it.
    void keysOfViewersWithOtherLayoutsGoUp() {
        const Typist other = sessions_.another();
        struct Sequence {
            const char* name;
            // Which viewer (0: this one, 1: the other), the keysym, pressed
            // or released.
            std::vector<std::tuple<int, std::uint32_t, bool>> keys;
            std::vector<std::string> typed;
            // The key pressed again afterwards, and what it types.
            std::uint32_t again;
            std::string againTyped;
        };
        const std::vector<Sequence> sequences = {
            {"German: 2 repeated, Shift, \" twice, \" up, Shift up",
             {{0, XK_2, true},
              {0, XK_2, true},
              {0, XK_Shift_L, true},
              {0, XK_quotedbl, true},
              {0, XK_quotedbl, true},
              {0, XK_quotedbl, false},
              {0, XK_Shift_L, false}},
             {"2", "Shift+quotedbl"},
             XK_2,
             "2"},
            {"German, released as named at its release: 2, Shift, \" up, Shift up",
             {{0, XK_2, true}, {0, XK_Shift_L, true}, {0, XK_quotedbl, false}, {0, XK_Shift_L, false}},
             {"2"},
             XK_2,
             "2"},
            {"German on TigerVNC: q held, AltGr, repeats as @",
             {{0, XK_q, true}, {0, XK_q, true}, {0, XK_at, true}, {0, XK_at, true}, {0, XK_at, false}},
             {"q", "Shift+at"},
             XK_q,
             "q"},
            {"German on TigerVNC: 7 held, Shift, repeats as /",
             {{0, XK_7, true},
              {0, XK_Shift_L, true},
              {0, XK_slash, true},
              {0, XK_slash, true},
              {0, XK_slash, false},
              {0, XK_Shift_L, false}},
             {"7", "slash"},
             XK_7,
             "7"},
            {"German on TigerVNC: e held, AltGr, repeats as the euro sign",
             {{0, XK_e, true}, {0, XK_EuroSign, true}, {0, XK_EuroSign, true}, {0, XK_EuroSign, false}},
             {"e", "EuroSign"},
             XK_e,
             "e"},
            {"US on TigerVNC: comma held, Shift, repeats as <",
             {{0, XK_comma, true},
              {0, XK_Shift_L, true},
              {0, XK_less, true},
              {0, XK_less, true},
              {0, XK_less, false},
              {0, XK_Shift_L, false}},
             {"comma", "Shift+less"},
             XK_comma,
             "comma"},
            {"named by its state, Caps Lock on at the client: Shift, a, Shift up, A up; Shift, A, Shift up, "
             "a up",
             {{0, XK_Shift_L, true},
              {0, XK_a, true},
              {0, XK_Shift_L, false},
              {0, XK_A, false},
              {0, XK_Shift_L, true},
              {0, XK_A, true},
              {0, XK_A, true},
              {0, XK_Shift_L, false},
              {0, XK_a, false}},
             {"a", "Shift+A"},
             XK_a,
             "a"},
            {"the other viewer holds Shift meanwhile: a, Shift, A, Shift up, a up",
             {{1, XK_Shift_L, true},
              {0, XK_a, true},
              {0, XK_Shift_L, true},
              {0, XK_A, true},
              {0, XK_Shift_L, false},
              {0, XK_a, false},
              {1, XK_Shift_L, false}},
             {"a", "Shift+A"},
             XK_a,
             "a"},
        };
        for (const auto& sequence : sequences) {
            for (const auto& [viewer, keysym, down] : sequence.keys)
                (viewer == 0 ? typist_ : other)(keysym, down);
            expectGoneUp(sequence.name, sequence.typed);
            tap(sequence.again);
            EXPECT_EQ(window_.takeTyped(1), std::vector<std::string>{sequence.againTyped})
                << sequence.name << ": the next press types it";
        }
    }

    // Control and Alt, from this viewer, another or the person at the
    // computer, with a key held before them: no Delete reaches the desktop
    // while they are down, whoever holds them, and nothing the viewers
    // hold is repeated under them. Pressed in their usual order, modifiers
    // first, Ctrl+Alt+T and Ctrl+Alt+Left reach the desktop.
    void controlAndAltNeverMakeTheChordOfAHeldKey() {
        const Typist other = sessions_.another();
        const Typist person = [this](std::uint32_t keysym, bool down) { personTypes(keysym, down); };
        using Keys = std::vector<std::tuple<int, std::uint32_t, bool>>;
        const auto send = [&](const Keys& keys) {
            for (std::size_t index = 0; index < keys.size(); ++index) {
                const auto& [who, keysym, down] = keys[index];
                const Typist& typist = who == 0 ? typist_ : who == 1 ? other : person;
                typist(keysym, down);
                // Each viewer's keys come on a connection of its own: the
                // next one's (this viewer's mark, after the last) wait until
                // these have reached the X server.
                const int next = index + 1 < keys.size() ? std::get<0>(keys[index + 1]) : 0;
                if (next != who && who != 2) reached(typist);
            }
        };
        struct Sequence {
            const char* name;
            Keys keys;
            std::vector<std::string> typed;
        };
        const std::vector<Sequence> sequences = {
            {"one viewer: Delete held and repeated, Control, Alt, Delete repeated",
             {{0, XK_Delete, true},
              {0, XK_Delete, true},
              {0, XK_Control_L, true},
              {0, XK_Alt_L, true},
              {0, XK_Delete, true},
              {0, XK_Delete, false},
              {0, XK_Alt_L, false},
              {0, XK_Control_L, false}},
             {"Delete", "Delete"}},
            {"two viewers: Delete held by one, Control and Alt by the other",
             {{0, XK_Delete, true},
              {1, XK_Control_L, true},
              {1, XK_Alt_L, true},
              {0, XK_Delete, true},
              {0, XK_Delete, false},
              {1, XK_Alt_L, false},
              {1, XK_Control_L, false}},
             {"Delete"}},
            {"the chord split: one holds Control and Alt, the other presses Delete",
             {{1, XK_Control_L, true},
              {1, XK_Alt_R, true},
              {0, XK_Delete, true},
              {0, XK_Delete, false},
              {1, XK_Alt_R, false},
              {1, XK_Control_L, false}},
             {}},
            {"the person at the computer holds Control and Alt, a viewer presses Delete",
             {{2, XK_Control_L, true},
              {2, XK_Alt_L, true},
              {0, XK_Delete, true},
              {0, XK_Delete, true},
              {0, XK_Delete, false},
              {2, XK_Alt_L, false},
              {2, XK_Control_L, false}},
             {}},
            {"a viewer holds Delete, the person at the computer presses Control and Alt",
             {{0, XK_Delete, true},
              {2, XK_Control_L, true},
              {2, XK_Alt_L, true},
              {0, XK_Delete, true},
              {0, XK_Delete, false},
              {2, XK_Alt_L, false},
              {2, XK_Control_L, false}},
             {"Delete"}},
        };
        for (const auto& sequence : sequences) {
            send(sequence.keys);
            tap(XK_b);
            const auto read = window_.takeTypedThrough("b");
            const std::vector<std::string> expected = [&] {
                auto typed = sequence.typed;
                typed.push_back("b");
                return typed;
            }();
            EXPECT_EQ(read, expected) << sequence.name;
            EXPECT_TRUE(nothingHeld()) << sequence.name;
        }
        // A key the viewer holds goes up as the person's Control and Alt
        // come, while the viewer is still: its X server's repeats under
        // them would make their chords. Repeats before may come with any
        // modifiers.
        for (const std::vector<std::string>& typed : {std::vector<std::string>{"Left"}, {"a", "A"}}) {
            const std::uint32_t held = XStringToKeysym(typed.front().c_str());
            const std::string name =
                "a viewer holds " + typed.front() + ", the person presses Control and Alt";
            send({{0, held, true}, {2, XK_Control_L, true}, {2, XK_Alt_L, true}});
            EXPECT_TRUE(eventuallyHeld(keycodesOf({XK_Control_L, XK_Alt_L}))) << name << ": it went up";
            send({{2, XK_Alt_L, false}, {2, XK_Control_L, false}, {0, held, false}});
            expectGoneUp(name, typed);
            tap(held);
            EXPECT_EQ(window_.takeTyped(1), std::vector<std::string>{typed.front()})
                << name << ": typed again";
        }
        send({{0, XK_Control_L, true},
              {0, XK_Alt_L, true},
              {0, XK_t, true},
              {0, XK_t, false},
              {0, XK_Left, true},
              {0, XK_Left, false},
              {0, XK_Alt_L, false},
              {0, XK_Control_L, false}});
        EXPECT_EQ(window_.takeTyped(2), (std::vector<std::string>{"Control+Mod1+t", "Control+Mod1+Left"}));
        EXPECT_TRUE(nothingHeld());
    }

    // On a desktop where Ctrl+Alt+BackSpace ends the X server: a BackSpace
    // held while Control and Alt go down, from the same viewer, another or
    // the person at the computer, never repeats under them, and the server
    // lives on.
    void theServerLivesOnWhenControlAndAltComeOverAHeldBackSpace() {
        loadLayout(xvfb_, "us", "terminate:ctrl_alt_bksp");
        const Typist other = sessions_.another();
        const Typist person = [this](std::uint32_t keysym, bool down) { personTypes(keysym, down); };
        for (const int who : {0, 1, 2}) {
            const Typist& modifiers = who == 0 ? typist_ : who == 1 ? other : person;
            typist_(XK_BackSpace, true);
            if (who != 0) reached(typist_);
            modifiers(XK_Control_L, true);
            modifiers(XK_Alt_L, true);
            // Under them the X server would repeat a BackSpace still down.
            EXPECT_TRUE(eventuallyHeld(keycodesOf({XK_Control_L, XK_Alt_L})))
                << "only Control and Alt are down, with them from " << who;
            // The viewer's own repeats under them.
            typist_(XK_BackSpace, true);
            typist_(XK_BackSpace, true);
            typist_(XK_BackSpace, false);
            if (who != 0) reached(typist_);
            modifiers(XK_Alt_L, false);
            modifiers(XK_Control_L, false);
            expectGoneUp("BackSpace, then Control and Alt from " + std::to_string(who), {"BackSpace"});
        }
        EXPECT_TRUE(xvfb_.run({"xdpyinfo"}).status == 0) << "the X server lives on";
    }

  private:
    // Returns once the keys that `typist` sent so far have reached the X
    // server: a right Shift it presses and lets go comes after them.
    void reached(const Typist& typist) {
        for (const bool down : {true, false}) {
            typist(XK_Shift_R, down);
            EXPECT_TRUE(
                TestSupport::eventually([&] { return heldKeysyms().count(XK_Shift_R) == (down ? 1u : 0u); }));
        }
    }

    // The keysyms of the keys down, as the server has them.
    std::multiset<std::uint32_t> heldKeysyms() {
        const auto keys = window_.held().first;
        return window_.connection()->use([&](Display* display) {
            std::multiset<std::uint32_t> keysyms;
            for (const int keycode : keys)
                keysyms.insert(static_cast<std::uint32_t>(
                    XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0)));
            return keysyms;
        });
    }

    // The person at the computer presses or releases a key (through XTest
    // from a client of their own, as xdotool does); it reaches the X server
    // before the viewers' next key.
    void personTypes(std::uint32_t keysym, bool down) {
        const auto outcome = xvfb_.run({"xdotool", down ? "keydown" : "keyup", XKeysymToString(keysym)});
        ASSERT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_TRUE(TestSupport::eventually([&] { return heldKeysyms().count(keysym) == (down ? 1u : 0u); }));
    }

    // After a sequence: a mark typed now is read after only keys of `typed`
    // (the first of them first, as it stands; the others with whatever
    // modifiers the X server's repeat had), and then no key is down.
    void expectGoneUp(const std::string& name, const std::vector<std::string>& typed) {
        tap(XK_b);
        lastTyped_ = window_.takeTypedThrough("b");
        ASSERT_GE(lastTyped_.size(), 2u) << name << ": read " << testing::PrintToString(lastTyped_);
        EXPECT_EQ(lastTyped_.front(), typed.front()) << name;
        const auto key = [](const std::string& read) { return read.substr(read.rfind('+') + 1); };
        for (std::size_t index = 0; index + 1 < lastTyped_.size(); ++index)
            EXPECT_TRUE(std::any_of(
                typed.begin(), typed.end(),
                [&](const std::string& allowed) { return key(allowed) == key(lastTyped_[index]); }))
                << name << ": read " << testing::PrintToString(lastTyped_);
        EXPECT_TRUE(nothingHeld()) << name;
    }

    // The key codes that type `keysyms`, in order.
    std::vector<int> keycodesOf(const std::vector<std::uint32_t>& keysyms) {
        std::vector<int> keys;
        for (const std::uint32_t keysym : keysyms)
            keys.push_back(keycodeOf(keysym));
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        return keys;
    }

    void usViewerTypes() {
        typist_(XK_Shift_L, true);
        tap(XK_at);
        typist_(XK_Shift_L, false);
        tap(XK_y);
        tap(XK_z);
        typist_(XK_Shift_L, true);
        tap(XK_ampersand);
        typist_(XK_Shift_L, false);
    }

    void tap(std::uint32_t keysym) {
        typist_(keysym, true);
        typist_(keysym, false);
    }

    void layout(const std::string& layouts) { loadLayout(xvfb_, layouts); }

    // What a desktop's layout switcher does.
    void lockGroup(int group) {
        window_.connection()->use([&](Display* display) {
            XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(group));
            XSync(display, False);
        });
    }

    int group() {
        return window_.connection()->use([](Display* display) {
            XkbStateRec state{};
            XkbGetState(display, XkbUseCoreKbd, &state);
            return static_cast<int>(state.group);
        });
    }

    unsigned lockedModifiers() {
        return window_.connection()->use([](Display* display) {
            XkbStateRec state{};
            XkbGetState(display, XkbUseCoreKbd, &state);
            return unsigned{state.locked_mods};
        });
    }

    int keycodeOf(std::uint32_t keysym) {
        return window_.connection()->use(
            [&](Display* display) { return int{XKeysymToKeycode(display, keysym)}; });
    }

    // The input's events may still be on their way when the test asks.
    bool eventuallyHeld(const std::vector<int>& keys) {
        return TestSupport::eventually([&] { return window_.held().first == keys; });
    }

    bool nothingHeld() { return eventuallyHeld({}); }

    // The key codes that carry each keysym, as the server has them.
    std::vector<std::vector<int>> carriers(const std::vector<std::uint32_t>& keysyms) {
        return window_.connection()->use([&](Display* display) {
            int first = 0, last = 0, perKey = 0;
            XDisplayKeycodes(display, &first, &last);
            KeySym* map =
                XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perKey);
            std::vector<std::vector<int>> found(keysyms.size());
            for (int keycode = first; keycode <= last; ++keycode)
                for (int level = 0; level < perKey; ++level)
                    for (std::size_t index = 0; index < keysyms.size(); ++index)
                        if (map[(keycode - first) * perKey + level] == keysyms[index] &&
                            (found[index].empty() || found[index].back() != keycode))
                            found[index].push_back(keycode);
            XFree(map);
            return found;
        });
    }

    // Whether any key carries any of `keysyms`.
    bool carriedBy(const std::vector<std::uint32_t>& keysyms) {
        const auto found = carriers(keysyms);
        return std::any_of(found.begin(), found.end(), [](const auto& keys) { return !keys.empty(); });
    }

    bool slowKeysOn() {
        return window_.connection()->use([](Display* display) {
            XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
            const bool on = keyboard && XkbGetControls(display, XkbAllControlsMask, keyboard) == Success &&
                            (keyboard->ctrls->enabled_ctrls & XkbSlowKeysMask) != 0;
            if (keyboard) XkbFreeKeyboard(keyboard, 0, True);
            return on;
        });
    }

    XvfbDisplay& xvfb_;
    TestWindow& window_;
    Typist typist_;
    ViewerSessions sessions_;
    // What the window read up to the last mark.
    std::vector<std::string> lastTyped_;
};

} // namespace LinuxTests
