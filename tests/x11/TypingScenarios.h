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

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace LinuxTests {

// Sets the desktop's layouts ("de", "us,ru") as a desktop session does,
// with the keymap compiled here and loaded into the server: the server's
// own compiling (setxkbmap alone) shares a cache between servers that fails
// now and then when several start or compile at once.
inline void loadLayout(const XvfbDisplay& xvfb, const std::string& layouts) {
    const auto outcome = xvfb.run({"timeout", "20", "sh", "-c",
                                   "setxkbmap -print -layout \"$0\" | xkbcomp -w 0 - \"$DISPLAY\"", layouts});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
}

// Sends one key event as a viewer does (a keysym, pressed or released).
using Typist = std::function<void(std::uint32_t keysym, bool down)>;

class TypingScenarios {
  public:
    TypingScenarios(XvfbDisplay& xvfb, TestWindow& window, Typist typist)
        : xvfb_(xvfb), window_(window), typist_(std::move(typist)) {}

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
    // once (so it cannot repeat), the letter stays down until released.
    void aKeylessCharacterNeverStaysDown() {
        // The server's own repeat would add presses of the held letter.
        window_.connection()->use([](Display* display) {
            XAutoRepeatOff(display);
            XSync(display, False);
        });
        const int letter = keycodeOf(XK_a);
        typist_(XK_a, true);
        typist_(XK_EuroSign, true);
        EXPECT_EQ(window_.take(2), (std::vector<std::string>{"a", "EuroSign"}));
        EXPECT_TRUE(eventuallyHeld({letter})) << "only the letter is down";
        typist_(XK_EuroSign, false);
        tap(XK_b); // a mark: everything before it has reached the server
        EXPECT_EQ(window_.take(1), std::vector<std::string>{"b"});
        EXPECT_TRUE(eventuallyHeld({letter})) << "the letter is still down";
        typist_(XK_a, false);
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

    // What both sharing programs keep from the X server, whatever the
    // input beneath would type: a viewer's Ctrl+Alt+Delete (which opens the
    // desktop's log-out dialog) and its lock keys, pressed or held (whose
    // state would stay behind on the desktop's own keyboard). The input
    // alone types them all.
    void controlAltDeleteAndLockKeysReachNothing() {
        typist_(XK_Control_L, true);
        typist_(XK_Alt_L, true);
        tap(XK_Delete);
        typist_(XK_Alt_L, false);
        typist_(XK_Control_L, false);
        tap(XK_Caps_Lock);
        tap(XK_Shift_Lock);
        tap(XK_Num_Lock);
        tap(XK_a);
        typist_(XK_Caps_Lock, true);
        tap(XK_a);
        typist_(XK_Caps_Lock, false);
        EXPECT_EQ(window_.takeTyped(2), (std::vector<std::string>{"a", "a"}));
        EXPECT_EQ(lockedModifiers(), 0u) << "the desktop's own lock state is kept";
        EXPECT_TRUE(nothingHeld());
    }

  private:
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

    XvfbDisplay& xvfb_;
    TestWindow& window_;
    Typist typist_;
};

} // namespace LinuxTests
