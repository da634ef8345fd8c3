/*
 * Runs the desktop sharer against fake platform hooks and checks what it opens, says, hands over
 * and closes. For an X11 finding it needs a usable password where one is checked, probes the
 * display, opens the capture, then input and clipboard, and compares the owners of the X servers
 * these reached. If all is well, it hands over one desktop that closes its parts; otherwise it
 * closes what it opened and refuses. A shared gate stands before the handover and the refusal, so
 * neither happens after a stop. One sharer is called repeatedly in several tests, because it
 * remembers what it has already logged.
 */
#include "desktop/LinuxDesktopSharer.h"

#include "FakeClock.h"
#include "ManualQueue.h"
#include "MemoryClipboard.h"
#include "RecordingInputSink.h"
#include "desktop/LinuxDesktopSession.h"
#include "rfb/PasswordAuthenticator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace quenmire::rfb;
using namespace quenmire::desktop;
using namespace quenmire::desktop::LinuxDesktopSession;
using namespace quenmire::support;

namespace {

using quenmire::desktop::LinuxDesktopSharer;
using quenmire::desktop::LinuxServeGate;
using quenmire::desktop::OverrunWatchdog;
using quenmire::desktop::X11ProbeOutcome;
using quenmire::desktop::LinuxDesktopSession::Finding;
using quenmire::rfb::PasswordAuthenticator;
namespace Desk = quenmire::desktop::LinuxDesktopSession;
using Owner = LinuxDesktopSharer::Owner;
using Password = LinuxDesktopSharer::Password;

// Appears in the expected advice as "uid 1000's", so the two must change together.
constexpr std::uint32_t me = 1000;
// Carries an X authority, which shows up in the recorded capture opening. The finding below has
// none, and its opening is recorded with "-" instead.
const Finding fromLogind{Finding::X11{":0", "logind session c1, an X11 session", "/run/user/1000/xauth",
                                      "MATE", "/home/ada/.config"}};
// The source text starts with DISPLAY, which makes the ownership rule stricter: root's X server is
// refused here, while logind's word would let it pass.
const Finding fromDisplay{
    Finding::X11{":1", "DISPLAY; logind could not say: R", std::nullopt, std::nullopt, std::nullopt}};
const Finding onWayland{Finding::Wayland{"logind session c2 is a Wayland session"}};

// Throws if the finding has no advice, so a shareable X11 finding passed here by mistake fails the
// test instead of comparing an empty text.
std::string adviceFor(const Finding& finding) {
    return finding.advice().value();
}
// Refusals that come late, after the probe or an opening, are worded as if no display had been
// found, with their own reason inside.
std::string noDisplayAdvice(const std::string& why) {
    return adviceFor({Finding::NoDisplay{why}});
}

// Fake platform operations: what each open hook gives, and a record of every
// call, open and close in order.
struct Rig {
    // Shared with the sharer, so a test can stop it while a share is under way.
    std::shared_ptr<LinuxServeGate> gate = std::make_shared<LinuxServeGate>();
    std::shared_ptr<const PasswordAuthenticator> authenticator =
        std::make_shared<PasswordAuthenticator>("secret");
    std::shared_ptr<TestSupport::RecordingInputSink> sink =
        std::make_shared<TestSupport::RecordingInputSink>();
    std::shared_ptr<TestSupport::MemoryClipboard> clipboard =
        std::make_shared<TestSupport::MemoryClipboard>();

    // By default the probe answers with this user's uid, and with the other defaults the desktop
    // is shared. A test changes just what it is about.
    X11ProbeOutcome outcome{X11ProbeOutcome::Answered{me}};
    // The owner the probe asks `accept` about before it answers `outcome`.
    std::optional<Owner> askAbout;
    Password password{Password::Usable{authenticator}};
    // False where the owner asks viewers for the password itself.
    bool checksPassword = true;
    // Read when the hooks are built, so a test must set it before it makes the sharer.
    bool startedByUserManager = false;
    bool captureOpens = true;
    // What the capture's screen lacks, when it cannot be captured.
    std::optional<std::string> uncapturable;
    // The capture still opens when this is set, so the sharer learns of Xwayland late and has a
    // capture to close.
    bool xwayland = false;
    // Each part reports the owner of the X server that its own connection reached. The three are
    // equal by default; a difference means that one display name led to different servers.
    Owner captureOwner = me;
    bool inputOpens = true;
    Owner inputOwner = me;
    bool clipboardOpens = true;
    Owner clipboardOwner = me;
    // Runs inside an open hook, given the part's name.
    std::function<void(const std::string& part)> whileOpening = [](const std::string&) {};

    std::vector<std::string> log;
    std::vector<std::string> refusals;
    std::vector<std::string> passwordLines;
    std::vector<LinuxDesktopSharer::Desktop> shared;
    // How many desktops had been shared, and how many refusals made, when
    // each line was logged.
    std::map<std::string, std::size_t> sharedAtLine;
    // Lets a test check the order between a line and a refusal, which are recorded in separate
    // lists.
    std::map<std::string, std::size_t> refusedAtLine;
    // One list for probes, openings and closings, so their order relative to one another can be
    // compared.
    std::vector<std::string> events;

    // The part's name is captured by value because the callable outlives this call. It records
    // through the rig, so the rig must outlive any desktop that a test closes.
    LinuxDesktopSharer::Close closer(const std::string& part) {
        return [this, part] { events.push_back("close " + part); };
    }

    // The hooks keep a pointer to this rig and read most fields when they are called, so a change
    // made after the sharer exists still takes effect. The exceptions are checksPassword and
    // startedByUserManager, which are read here once. The rig must stay where it is for as long as
    // the sharer is used.
    LinuxDesktopSharer::Hooks hooks() {
        LinuxDesktopSharer::Hooks hooks;
        hooks.me = me;
        hooks.probe = [this](const std::string& display, const LinuxDesktopSharer::Hooks::Accept& accept) {
            events.push_back("probe " + display);
            // The verdict is ignored: the outcome is set by the test, which has to keep the two
            // consistent.
            if (askAbout) accept(*askAbout);
            return outcome;
        };
        // Left empty when the owner asks viewers for the password itself. That differs from a hook
        // that answers with a null authenticator, which means no password is set and keeps the
        // desktop from being shared.
        if (checksPassword) hooks.password = [this] { return password; };
        hooks.openCapture = [this](const std::string& display, const std::optional<std::string>& authority)
            -> std::optional<LinuxDesktopSharer::Capture> {
            events.push_back("open capture " + display + " " + authority.value_or("-"));
            // Runs after the opening is recorded and before its result is decided, so a test can
            // stop the server or let time pass in the middle of an opening.
            whileOpening("capture");
            // Checked before captureOpens, so a test that sets both gets the exception with its
            // specific reason, not the plain failure to open.
            if (uncapturable) throw LinuxDesktopSharer::Uncapturable(*uncapturable);
            if (!captureOpens) return std::nullopt;
            return LinuxDesktopSharer::Capture{nullptr,           1920, 1080, xwayland, captureOwner,
                                               closer("capture"), {}};
        };
        // The authority is not recorded for input or clipboard; the capture's event is where tests
        // see it.
        hooks.openInput =
            [this](const std::string& display,
                   const std::optional<std::string>&) -> std::optional<LinuxDesktopSharer::Input> {
            events.push_back("open input " + display);
            whileOpening("input");
            if (!inputOpens) return std::nullopt;
            return LinuxDesktopSharer::Input{sink, inputOwner, closer("input"), {}};
        };
        hooks.openClipboard =
            [this](const std::string& display,
                   const std::optional<std::string>&) -> std::optional<LinuxDesktopSharer::SharedClipboard> {
            events.push_back("open clipboard " + display);
            whileOpening("clipboard");
            if (!clipboardOpens) return std::nullopt;
            return LinuxDesktopSharer::SharedClipboard{clipboard, clipboardOwner, closer("clipboard"), {}};
        };
        hooks.log = [this](const std::string& line) {
            log.push_back(line);
            // Assignment overwrites, so a line logged twice keeps the count from its last time.
            sharedAtLine[line] = shared.size();
            refusedAtLine[line] = refusals.size();
        };
        hooks.refuse = [this](const std::string& text) { refusals.push_back(text); };
        hooks.share = [this](const LinuxDesktopSharer::Desktop& desktop) { shared.push_back(desktop); };
        hooks.passwordUnusable = [this](const std::string& line) { passwordLines.push_back(line); };
        hooks.startedByUserManager = startedByUserManager;
        return hooks;
    }

    // Without a watchdog the openings are not timed.
    LinuxDesktopSharer sharer(std::shared_ptr<OverrunWatchdog> watchdog = nullptr) {
        return LinuxDesktopSharer(gate, std::move(watchdog), hooks());
    }

    // Each part opened and not handed over was closed exactly once.
    bool closedAllOpened() const {
        for (const char* part : {"capture", "input", "clipboard"}) {
            // Opening events also carry the display, as in "open input :0", so they are matched by
            // prefix; closing events are just "close input" and are compared whole.
            const auto opened = std::ranges::count_if(events, [&](const std::string& event) {
                return event.starts_with(std::string("open ") + part);
            });
            // An opening that gave nothing is recorded as well but leaves nothing to close. With
            // inputOpens false, one "open input :0" must be matched by no "close input"; with it
            // true, by exactly one.
            const bool opens = std::string(part) == "capture" ? captureOpens
                               : std::string(part) == "input" ? inputOpens
                                                              : clipboardOpens;
            if (std::ranges::count(events, std::string("close ") + part) != (opens ? opened : 0))
                return false;
        }
        return true;
    }
};

// Each case changes what its arrange step says in a rig that would otherwise share. The refusal
// goes to viewers and the advice to the log, and whatever was opened by then must be closed again.
TEST(LinuxDesktopSharer, RefusesWhatItCannotShareAndClosesWhatItOpened) {
    struct Case {
        const char* name;
        Finding finding;
        std::function<void(Rig&)> arrange;
        std::string refusal;
        std::string advice;
    };
    // Built by the same function that the sharer's advice is expected to quote, so its wording is
    // pinned down in that function's own test and not repeated here.
    const std::string foreignFromLogind = Desk::foreignDisplay(fromLogind, 1001, me).value();
    // An unreachable display is judged by its source: named by logind it is a desktop that would
    // not open, taken from DISPLAY it is no desktop at all. In the uncapturable case captureOpens
    // is cleared too, so that the closing check expects no close for a capture that threw. In the
    // last two cases the capture reached this user's server but another part did not, which
    // refuses the whole desktop. The advice lists the capture and the parts that went elsewhere; a
    // clipboard that did not open is left out, and an empty owner reads "an unknown owner's".
    const Case cases[] = {
        {"a Wayland finding", onWayland, [](Rig&) {}, Desk::waylandRefusal, adviceFor(onWayland)},
        {"declined without asking", fromLogind,
         [](Rig& rig) { rig.outcome = {X11ProbeOutcome::Declined{std::nullopt}}; }, Desk::noDisplayRefusal,
         noDisplayAdvice("the X server at :0 is not this user's, so it is not shared")},
        {"declined after asking about root's server", fromDisplay,
         [](Rig& rig) {
             rig.askAbout = Owner(0);
             rig.outcome = {X11ProbeOutcome::Declined{0}};
         },
         Desk::noDisplayRefusal, noDisplayAdvice(Desk::foreignDisplay(fromDisplay, 0, me).value())},
        {"silent", fromLogind, [](Rig& rig) { rig.outcome = {X11ProbeOutcome::Silent{}}; },
         Desk::unopenedRefusal, adviceFor({Finding::Unopened{":0", "logind session c1, an X11 session"}})},
        {"unreachable, from logind", fromLogind,
         [](Rig& rig) { rig.outcome = {X11ProbeOutcome::Unreachable{}}; }, Desk::unopenedRefusal,
         adviceFor({Finding::Unopened{":0", "logind session c1, an X11 session"}})},
        {"unreachable, from DISPLAY", fromDisplay,
         [](Rig& rig) { rig.outcome = {X11ProbeOutcome::Unreachable{}}; }, Desk::noDisplayRefusal,
         noDisplayAdvice("nothing is listening at the X display :1 (from DISPLAY; logind could not say: R)")},
        {"the capture does not open", fromLogind, [](Rig& rig) { rig.captureOpens = false; },
         Desk::unopenedRefusal, adviceFor({Finding::Unopened{":0", "logind session c1, an X11 session"}})},
        {"a screen that cannot be captured", fromLogind,
         [](Rig& rig) {
             rig.uncapturable = "the screen's visual is not TrueColor (class 3), and only TrueColor screens "
                                "can be shared";
             rig.captureOpens = false;
         },
         std::string(Desk::uncapturableRefusal) +
             "the screen's visual is not TrueColor (class 3), and only TrueColor screens can be shared.",
         "not sharing this screen: the X display :0 (from logind session c1, an X11 session) cannot be "
         "captured -- the screen's visual is not TrueColor (class 3), and only TrueColor screens can be "
         "shared. Each viewer that connects is told why."},
        {"the capture reached another user's X server", fromLogind, [](Rig& rig) { rig.captureOwner = 1001; },
         Desk::noDisplayRefusal, noDisplayAdvice(foreignFromLogind)},
        {"Xwayland", fromLogind, [](Rig& rig) { rig.xwayland = true; }, Desk::waylandRefusal,
         adviceFor({Finding::Wayland{"the X server at :0 is Xwayland, a Wayland session's"}})},
        {"input on root's X server", fromLogind,
         [](Rig& rig) {
             rig.inputOwner = 0;
             rig.clipboardOpens = false;
         },
         Desk::noDisplayRefusal,
         noDisplayAdvice(
             "the X display :0 led the server's connections to different X servers -- the capture's to "
             "uid 1000's, keyboard and mouse's to root's -- so someone else holds that display's socket "
             "name, and it is not shared")},
        {"both elsewhere", fromLogind,
         [](Rig& rig) {
             rig.inputOwner = 1001;
             rig.clipboardOwner = std::nullopt;
         },
         Desk::noDisplayRefusal,
         noDisplayAdvice(
             "the X display :0 led the server's connections to different X servers -- the capture's to "
             "uid 1000's, keyboard and mouse's to uid 1001's, the clipboard's to an unknown owner's -- so "
             "someone else holds that display's socket name, and it is not shared")},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Comes before the sharer is made, as some of the rig's fields are read at that moment.
        c.arrange(rig);
        auto sharer = rig.sharer();
        EXPECT_FALSE(sharer.share(c.finding)) << c.name;
        EXPECT_EQ(rig.refusals, std::vector<std::string>{c.refusal}) << c.name;
        ASSERT_FALSE(rig.log.empty()) << c.name;
        // Just the last line is compared, because the line announcing the desktop may come before
        // the advice.
        EXPECT_EQ(rig.log.back(), c.advice) << c.name;
        EXPECT_EQ(rig.refusedAtLine.at(c.advice), 1U)
            << c.name
            << ": a viewer that reads the advice may connect at once: it is refused with it by then";
        EXPECT_TRUE(rig.shared.empty()) << c.name;
        // A usable password leaves nothing to complain about, whatever else stops the share.
        EXPECT_TRUE(rig.passwordLines.empty()) << c.name;
        EXPECT_TRUE(rig.closedAllOpened()) << c.name;
    }
}

TEST(LinuxDesktopSharer, SharesAnX11DesktopAndLogsWhatItOffers) {
    Rig rig;
    auto sharer = rig.sharer();
    EXPECT_TRUE(sharer.share(fromLogind));
    // The second share repeats the work and the three lines about what is offered, but not the
    // line that names the desktop, since it is still the same one. That makes 1 + 3 + 3 = 7 lines.
    EXPECT_TRUE(sharer.share(fromLogind));
    const std::vector<std::string> offered = {"sharing this Linux screen (1920x1080)",
                                              "accepting keyboard and mouse (XTest)",
                                              "clipboard shared (both directions)"};
    std::vector<std::string> expected = {
        "the desktop: the X display :0, from logind session c1, an X11 session"};
    expected.insert(expected.end(), offered.begin(), offered.end());
    expected.insert(expected.end(), offered.begin(), offered.end());
    EXPECT_EQ(rig.log, expected);
    // The capture opens before input and clipboard. None of the parts is closed here, because both
    // desktops were handed over and closing is now up to whoever holds them.
    EXPECT_EQ(rig.events, (std::vector<std::string>{"probe :0", "open capture :0 /run/user/1000/xauth",
                                                    "open input :0", "open clipboard :0", "probe :0",
                                                    "open capture :0 /run/user/1000/xauth", "open input :0",
                                                    "open clipboard :0"}));
    ASSERT_EQ(rig.shared.size(), 2U);
    const auto& desktop = rig.shared.front();
    EXPECT_EQ(desktop.display, ":0");
    EXPECT_EQ(desktop.served.input, rig.sink);
    EXPECT_EQ(desktop.served.clipboard, rig.clipboard);
    EXPECT_TRUE(rig.refusals.empty());

    // The desktop closes all three of what was opened for it.
    desktop.close();
    EXPECT_EQ(std::vector<std::string>(rig.events.end() - 3, rig.events.end()),
              (std::vector<std::string>{"close capture", "close input", "close clipboard"}));
}

// Without a capture nothing can be shared, but input and clipboard are optional: each failure
// costs one log line, and the matching pointer in the desktop stays null.
TEST(LinuxDesktopSharer, SharesViewOnlyWithoutInputOrClipboard) {
    Rig rig;
    rig.inputOpens = false;
    rig.clipboardOpens = false;
    auto sharer = rig.sharer();
    EXPECT_TRUE(sharer.share(fromDisplay));
    EXPECT_EQ(rig.log, (std::vector<std::string>{
                           "the desktop: the X display :1, from DISPLAY; logind could not say: R",
                           "sharing this Linux screen (1920x1080)", "input unavailable; view-only",
                           "clipboard unavailable"}));
    EXPECT_EQ(rig.sharedAtLine.at("sharing this Linux screen (1920x1080)"), 1U)
        << "a viewer that reads the line may connect at once: the desktop is shared by then";
    ASSERT_EQ(rig.shared.size(), 1U);
    EXPECT_EQ(rig.shared.front().served.input, nullptr);
    EXPECT_EQ(rig.shared.front().served.clipboard, nullptr);
    rig.shared.front().close();
    // The capture was opened first, so a close for either of the other parts would probably follow
    // it; its being last shows that nothing was closed after it.
    EXPECT_EQ(rig.events.back(), "close capture");
}

TEST(LinuxDesktopSharer, StopsOnAnUnusablePasswordAndSaysWhetherItWasRunningAndHowToStartIt) {
    // The advice is to start the server again the way it was started.
    const std::pair<bool, std::string> starts[] = {
        {true,
         " -- once that is put right, start the server again: systemctl --user restart quenmire-server"},
        {false, " -- once that is put right, run quenmire-server again"},
    };
    for (const auto& [byUserManager, tail] : starts) {
        // A fresh rig for each way of starting, because whether the server was already running is
        // remembered from one share to the next.
        Rig rig;
        rig.startedByUserManager = byUserManager;
        rig.password = {Password::Unusable{"the password file is readable by others"}};
        auto sharer = rig.sharer();
        // The first share meets the bad password at once and says "not starting". The Wayland
        // finding is refused without a word about the password, and after that the server counts
        // as running, so the third call says "stopping".
        EXPECT_FALSE(sharer.share(fromLogind));
        EXPECT_FALSE(sharer.share(onWayland));
        EXPECT_FALSE(sharer.share(fromLogind));
        EXPECT_EQ(rig.passwordLines,
                  (std::vector<std::string>{"not starting: the password file is readable by others" + tail,
                                            "stopping: the password file is readable by others" + tail}));
        // Only the Wayland finding was refused, and nothing was opened.
        EXPECT_EQ(rig.refusals, std::vector<std::string>{Desk::waylandRefusal});
        EXPECT_EQ(
            std::ranges::count_if(rig.events, [](const std::string& e) { return e.starts_with("open"); }), 0);
    }
}

TEST(LinuxDesktopSharer, NeverSharesWithoutAPassword) {
    const Finding findings[] = {fromLogind,
                                fromDisplay,
                                onWayland,
                                {Finding::NoDisplay{"none"}},
                                {Finding::Unopened{":2", "DISPLAY"}}};
    for (const auto& finding : findings) {
        Rig rig;
        // A usable answer with a null authenticator stands for no password being set.
        rig.password = {Password::Usable{nullptr}};
        auto sharer = rig.sharer();
        EXPECT_FALSE(sharer.share(finding)) << finding.description();
        EXPECT_TRUE(rig.shared.empty()) << finding.description();
        EXPECT_TRUE(rig.closedAllOpened()) << finding.description();
        // The password line is expected for X11 findings alone; for the others the test requires
        // just that nothing is shared or left open.
        if (std::holds_alternative<Finding::X11>(finding.value)) {
            // Both flags are false because the user's service manager did not start this rig and
            // nothing was running before.
            EXPECT_EQ(rig.passwordLines,
                      std::vector<std::string>{LinuxDesktopSharer::passwordStopLine(
                          "no password is set (quenmire-server --setup sets one)", false, false)});
        }
    }
}

TEST(LinuxDesktopSharer, SharesWithoutAPasswordToCheckWhereTheOwnerAsksViewersForIt) {
    Rig rig;
    // Must be set before the sharer is made, since it decides whether the password hook exists at
    // all.
    rig.checksPassword = false;
    auto sharer = rig.sharer();
    EXPECT_TRUE(sharer.share(fromLogind));
    EXPECT_EQ(rig.shared.size(), 1U);
    EXPECT_TRUE(rig.passwordLines.empty());
}

// The stop is noticed at two points. After the capture opens, it keeps input and clipboard from
// being opened; once those two have begun, both are tried, and the stop is caught at the handover.
// In either case the parts are closed, and viewers are not refused, because the server is going
// away.
TEST(LinuxDesktopSharer, HandsNothingOverOnceTheServerStops) {
    struct Case {
        const char* part;
        std::vector<std::string> opened;
    };
    // The stop comes while the named part opens.
    const Case cases[] = {
        {"capture", {"open capture :0 /run/user/1000/xauth"}},
        {"input", {"open capture :0 /run/user/1000/xauth", "open input :0", "open clipboard :0"}},
        {"clipboard", {"open capture :0 /run/user/1000/xauth", "open input :0", "open clipboard :0"}},
    };
    for (const Case& c : cases) {
        Rig rig;
        std::string part = c.part;
        int stops = 0;
        rig.whileOpening = [&](const std::string& opening) {
            // The stop is called from within the share itself, so the gate must be free while a
            // part opens. The counter checks that the stop's callback ran exactly once.
            if (opening == part) rig.gate->stop([&] { ++stops; });
        };
        auto sharer = rig.sharer();
        EXPECT_FALSE(sharer.share(fromLogind)) << part;
        EXPECT_EQ(stops, 1) << part;
        EXPECT_TRUE(rig.shared.empty()) << part;
        EXPECT_TRUE(rig.refusals.empty()) << part;
        EXPECT_TRUE(rig.closedAllOpened()) << part;
        std::vector<std::string> opened;
        // Probes and closings are in the same list, so the openings are picked out before
        // comparing.
        std::ranges::copy_if(rig.events, std::back_inserter(opened),
                             [](const std::string& e) { return e.starts_with("open"); });
        EXPECT_EQ(opened, c.opened) << part;
    }
    // A refusal after the stop is not served, though its advice is logged.
    Rig rig;
    rig.gate->stop([] {});
    auto sharer = rig.sharer();
    EXPECT_FALSE(sharer.share(onWayland));
    EXPECT_TRUE(rig.refusals.empty());
    EXPECT_EQ(rig.log, std::vector<std::string>{adviceFor(onWayland)});
}

TEST(LinuxDesktopSharer, LogsTheSameAdviceOnceAndRefusesEachTime) {
    Rig rig;
    rig.outcome = {X11ProbeOutcome::Silent{}};
    auto sharer = rig.sharer();
    for (int time = 0; time < 3; ++time)
        EXPECT_FALSE(sharer.share(fromLogind));
    // Viewers get the refusal on every attempt, while the log gets the advice once for as long as
    // it stays the same.
    EXPECT_EQ(rig.refusals, std::vector<std::string>(3, Desk::unopenedRefusal));
    EXPECT_EQ(rig.log, (std::vector<std::string>{
                           "the desktop: the X display :0, from logind session c1, an X11 session",
                           adviceFor({Finding::Unopened{":0", "logind session c1, an X11 session"}})}));
    // Other advice is logged, and the first again once it comes back.
    EXPECT_FALSE(sharer.share(onWayland));
    EXPECT_FALSE(sharer.share(fromLogind));
    // Two lines from the first three calls, then the Wayland advice, then the advice for :0 again.
    // The line naming the desktop is not repeated on the return to :0, or there would be five.
    EXPECT_EQ(rig.log.size(), 4U);
}

TEST(LinuxDesktopSharer, WatchesEachOpeningUnderItsLabel) {
    // Declared before the queue, which is built on it, so it is destroyed after it.
    TestSupport::FakeClock clock;
    auto queue = std::make_shared<TestSupport::ManualQueue>(clock);
    std::vector<std::string> overruns;
    // The limit is 5 seconds and each opening lets 6 pass on the manual queue, so the watchdog
    // reports three overruns without any real waiting.
    auto watchdog = std::make_shared<OverrunWatchdog>(
        5.0, [&](const std::string& label) { overruns.push_back(label); }, queue);
    Rig rig;
    // Every opening hangs past the limit.
    rig.whileOpening = [&](const std::string&) { queue->advance(6); };
    auto sharer = rig.sharer(watchdog);
    // An overrun is reported but does not cancel the share: the desktop is still handed over.
    EXPECT_TRUE(sharer.share(fromLogind));
    // The capture's label names the display alone; the other two add what the opening is for, so a
    // report tells which one hangs.
    EXPECT_EQ(overruns, (std::vector<std::string>{"opening the X display :0",
                                                  "opening the X display :0 for keyboard and mouse",
                                                  "opening the X display :0 for the clipboard"}));
}

TEST(LinuxDesktopSharer, SetsTheKeepAwakeEnvironment) {
    const quenmire::support::Environment base = {{"PATH", "/usr/bin"}, {"DISPLAY", ":9"}};
    // An empty optional leaves the variable as it was and does not remove it: DISPLAY stays :9
    // here. A given value replaces it, as :0 does below, and PATH is untouched in both calls.
    EXPECT_EQ(LinuxDesktopSharer::keepAwakeEnvironment(base, std::nullopt, std::nullopt, std::nullopt), base);
    EXPECT_EQ(LinuxDesktopSharer::keepAwakeEnvironment(base, ":0", "/run/user/1000/xauth", "MATE"),
              (quenmire::support::Environment{{"PATH", "/usr/bin"},
                                              {"DISPLAY", ":0"},
                                              {"XAUTHORITY", "/run/user/1000/xauth"},
                                              {"XDG_CURRENT_DESKTOP", "MATE"}}));
}

} // namespace
