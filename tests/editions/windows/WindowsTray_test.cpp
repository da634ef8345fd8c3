/*
 * Checks the decisions and the wording of the notification-area app without showing any of it. At
 * start, the service state, the port check and the saved settings lead to one decision. A failed
 * start becomes a Failure, whose key is saved and compared next time, so that the same trouble is
 * not announced again at sign-in, and whose details feed the status lines, menu choices, tooltip
 * and notification. A separate group decides from the process token whether to run, relaunch or
 * exit.
 */
#include "editions/windows/TrayElevation.h"
#include "editions/windows/WindowsTray.h"

#include "support/Unicode.h"

#include <gtest/gtest.h>

namespace {

using namespace quenmire::support;
using namespace quenmire::windows;
using namespace quenmire::windows::WindowsTray;
using namespace quenmire::network;

// An owner has a process number, an optional process name and a list of service names. These four
// cover a service host, a plain program, a process without a name and another copy of this app.
const PortOwner svchost{900, "svchost.exe", {"A", "B"}};
const PortOwner shouty{42, "OtherVNC.EXE", {}};
const PortOwner anonymous{77, std::nullopt, {}};
const PortOwner ownCopy{5, "Quenmire.exe", {}};

TEST(WindowsTray, DecidesTheStartInRuleOrder) {
    // The optional flag says whether the installed service is running, with no value when that is
    // not known. DeferToService passes it on unchanged.
    const Service installed{Service::Installed{std::nullopt}};
    const Service unknown{Service::Unknown{5}};
    const Service absent{Service::NotInstalled{}};
    const PortInUseError held(5900, shouty);
    const PortCheck taken{PortCheck::Taken{held}};
    const PortCheck free{PortCheck::Free{}};
    const PortCheck unsure{PortCheck::Unknown{"no answer"}};
    // The fields of Saved are, in order, whether the app is configured, whether sharing is wanted,
    // and the key of the failure last reported.
    const Saved on{true, true, std::nullopt};
    // This is the key that the failure in held produces, with the program name in lower case;
    // without that folding the two would not match.
    const Saved reported{true, true, "port 5900 othervnc.exe"};
    struct Case {
        const char* name;
        Service service;
        PortCheck port;
        Saved saved;
        bool atSignIn;
        Decision expected;
        bool needsCheck;
    };
    // Earlier rules hide later ones. An installed service wins even over a held port, then a
    // missing configuration, then sharing switched off. A service in an unknown state does not
    // stop sharing, nor does a port check without an answer. The flag in PortTaken asks for a
    // notification, and it is false just when the start is at sign-in and the saved key matches:
    // port 5900 is quiet there, while a saved key for port 5901 is not.
    const Case cases[] = {
        {"installed service", installed, taken, on, false, {Decision::DeferToService{std::nullopt}}, false},
        {"running service",
         Service{Service::Installed{true}},
         free,
         on,
         false,
         {Decision::DeferToService{true}},
         false},
        {"not configured but sharing",
         absent,
         free,
         {false, true, std::nullopt},
         false,
         {Decision::FirstRun{}},
         false},
        {"configured, off", absent, taken, {true, false, std::nullopt}, false, {Decision::StayOff{}}, false},
        {"unknown service, port free", unknown, free, on, false, {Decision::Share{}}, true},
        {"unknown service, port held", unknown, taken, on, false, {Decision::PortTaken{held, true}}, true},
        {"the check could not tell", absent, unsure, on, true, {Decision::Share{}}, true},
        {"reported already, at sign-in",
         absent,
         taken,
         reported,
         true,
         {Decision::PortTaken{held, false}},
         true},
        {"reported already, by hand",
         absent,
         taken,
         reported,
         false,
         {Decision::PortTaken{held, true}},
         true},
        {"another failure reported, at sign-in",
         absent,
         taken,
         {true, true, "port 5901 othervnc.exe"},
         true,
         {Decision::PortTaken{held, true}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide(c.service, c.port, c.saved, c.atSignIn), c.expected);
        // This takes neither the port result nor the sign-in flag, so it can be asked before the
        // port is checked. It is false in the rows where decide settles the matter without the
        // port.
        EXPECT_EQ(needsPortCheck(c.service, c.saved), c.needsCheck);
    }
}

TEST(WindowsTray, FailureKeysNotifyingAndTheSavedState) {
    const Failure port(PortInUseError(5900, shouty));
    const Failure other(std::string("boom"));
    // A missing owner, a missing name and an empty name all give the same question mark. The
    // process number is left out of the key, so the same program started again under another
    // number still counts as the same failure.
    const struct {
        Failure failure;
        std::string key;
    } keys[] = {
        {port, "port 5900 othervnc.exe"},
        {Failure(PortInUseError(5900, anonymous)), "port 5900 ?"},
        {Failure(PortInUseError(5900, PortOwner{78, "", {}})), "port 5900 ?"},
        {Failure(PortInUseError(5900)), "port 5900 ?"},
        {other, "error boom"},
    };
    for (const auto& [failure, key] : keys)
        EXPECT_EQ(failure.key(), key);
    // A port error keeps its type and its owner on the way in, while another exception is reduced
    // to its message.
    EXPECT_EQ(Failure::from(PortInUseError(5900, shouty)), port);
    EXPECT_EQ(Failure::from(std::runtime_error("boom")), other);

    // The saved key equals that of the failure named other, so the last argument decides: false
    // stays quiet and true notifies anyway. A failure with a different key notifies in both cases.
    const Saved reported{true, false, "error boom"};
    EXPECT_FALSE(shouldNotify(other, reported, false));
    EXPECT_TRUE(shouldNotify(other, reported, true));
    EXPECT_TRUE(shouldNotify(port, reported, false));
    // A failed start records that sharing is wanted and stores the key for later comparison, but
    // leaves the first field, configured, as it was.
    EXPECT_EQ(savedAfterFailedStart(Saved{false, false, std::nullopt}, port),
              (Saved{false, true, "port 5900 othervnc.exe"}));
}

TEST(WindowsTray, StatusLinesChoicesAndTooltips) {
    struct Case {
        const char* name;
        bool sharing;
        int viewers;
        bool hasPassword;
        std::optional<Failure> failure;
        std::vector<std::string> lines;
        std::vector<ShareChoice> choices;
        std::string tooltip;
    };
    // A failure offers these two choices in place of the usual Share entry, but not while sharing
    // is on.
    const std::vector<ShareChoice> retry{{ShareChoice::TryAgain{}}, {ShareChoice::StopTrying{}}};
    // Sharing outranks a failure, so the last row shows the waiting text and ignores the error.
    // For a held port the tooltip joins both lines with a space, but for another error it keeps
    // just the first. An owner with services A and B is named by A alone, and an empty error text
    // gets a general sentence.
    const Case cases[] = {
        {"waiting",
         true,
         0,
         true,
         std::nullopt,
         {"Sharing \u2014 waiting for viewers"},
         {{ShareChoice::Share{true}}},
         "Quenmire Server \u2014 Sharing \u2014 waiting for viewers"},
        {"one viewer",
         true,
         1,
         true,
         std::nullopt,
         {"Sharing \u2014 1 viewer watching"},
         {{ShareChoice::Share{true}}},
         "Quenmire Server \u2014 Sharing \u2014 1 viewer watching"},
        {"two viewers",
         true,
         2,
         true,
         std::nullopt,
         {"Sharing \u2014 2 viewers watching"},
         {{ShareChoice::Share{true}}},
         "Quenmire Server \u2014 Sharing \u2014 2 viewers watching"},
        {"off",
         false,
         0,
         true,
         std::nullopt,
         {"Not sharing"},
         {{ShareChoice::Share{false}}},
         "Quenmire Server \u2014 Not sharing"},
        {"no password",
         false,
         0,
         false,
         std::nullopt,
         {"Not sharing \u2014 set a password to share"},
         {{ShareChoice::Share{false}}},
         "Quenmire Server \u2014 Not sharing \u2014 set a password to share"},
        {"port held by a service",
         false,
         0,
         true,
         Failure(PortInUseError(5900, svchost)),
         {"Not sharing \u2014 port 5900 is in use", "by \u201cA\u201d (svchost.exe)"},
         retry,
         "Quenmire Server \u2014 Not sharing \u2014 port 5900 is in use by \u201cA\u201d (svchost.exe)"},
        {"other error",
         false,
         0,
         true,
         Failure(std::string("the screen went away")),
         {"Not sharing \u2014 couldn\u2019t start", "The screen went away"},
         retry,
         "Quenmire Server \u2014 Not sharing \u2014 couldn\u2019t start"},
        {"empty error",
         false,
         0,
         true,
         Failure(std::string()),
         {"Not sharing \u2014 couldn\u2019t start", "Something went wrong"},
         retry,
         "Quenmire Server \u2014 Not sharing \u2014 couldn\u2019t start"},
        {"a failure while sharing",
         true,
         0,
         true,
         Failure(std::string("x")),
         {"Sharing \u2014 waiting for viewers"},
         {{ShareChoice::Share{true}}},
         "Quenmire Server \u2014 Sharing \u2014 waiting for viewers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lines made here are also the input for the tooltip below, so a wording fault can
        // fail both checks.
        auto lines = statusLines(c.sharing, c.viewers, c.hasPassword, c.failure, "quenmire.exe");
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(shareChoices(c.sharing, c.failure), c.choices);
        EXPECT_EQ(tooltip(lines, c.failure), c.tooltip);
    }
    // An empty list must not be indexed; the result is the bare prefix.
    EXPECT_EQ(tooltip(std::vector<std::string>{}, std::nullopt), "Quenmire Server \u2014 ");
    EXPECT_EQ(ShareChoice{ShareChoice::Share{true}}.title(), "Share this screen");
    EXPECT_EQ(ShareChoice{ShareChoice::TryAgain{}}.title(), "Try again");
    EXPECT_EQ(ShareChoice{ShareChoice::StopTrying{}}.title(), "Stop trying to share");
}

// Limits count characters as a reader sees them, and the ellipsis takes one of the places. The
// status line stops at 80, the notification at 200 and the tooltip at 127.
TEST(WindowsTray, LongTextsAreCutAtTheirLimitsInCharacters) {
    const std::string longText(300, 'e');
    auto lines = statusLines(false, 0, true, Failure(longText), "");
    auto second = quenmire::support::graphemeClusters(lines[1]);
    EXPECT_EQ(second.size(), 80u);
    EXPECT_EQ(second.back(), "\u2026");
    // One capital, 78 small letters and the ellipsis make 80. The capital shows that the first
    // letter is raised here too.
    EXPECT_EQ(lines[1], "E" + std::string(78, 'e') + "\u2026");
    auto text = notification(Failure(longText), "").text;
    EXPECT_EQ(quenmire::support::graphemeClusters(text).size(), 200u);
    // One capital, 198 small letters and the ellipsis make 200. No full stop follows the ellipsis,
    // although short messages get one.
    EXPECT_EQ(text, "E" + std::string(198, 'e') + "\u2026");
    // A character of several code points counts once.
    std::string accented;
    // Each round adds a letter and a combining accent, so the text has 260 code points but 130
    // characters.
    for (int i = 0; i < 130; ++i)
        accented += "e\u0301";
    // The prefix is 18 characters long, so 148 would be needed and the text is cut. Index 125 is
    // the last one kept before the ellipsis at 126, and it still has its accent, which shows that
    // the cut does not split a character.
    auto tip = quenmire::support::graphemeClusters(tooltip(accented));
    EXPECT_EQ(tip.size(), 127u);
    EXPECT_EQ(tip[125], "e\u0301");
    // Here 18 and 109 make exactly 127, so nothing is cut. The sizes are in bytes, which is why
    // the prefix is measured rather than written as 18.
    EXPECT_EQ(tooltip(std::string(109, 'x')).size(), std::string("Quenmire Server \u2014 ").size() + 109);
}

TEST(WindowsTray, NotificationsAndHolders) {
    struct Case {
        const char* name;
        Failure failure;
        std::string holder;
        std::string text;
    };
    // The holder is chosen in steps: a copy of this app, then a service with its process in
    // brackets if that has a name, then the process name, then the process number, and last the
    // words another program. The advice follows the same choice. An empty text column means that
    // the notification is not compared in that row.
    const Case cases[] = {
        {"another copy", Failure(PortInUseError(5900, ownCopy)), "another copy of Quenmire Server",
         "Port 5900 is in use by another copy of Quenmire Server \u2014 perhaps another signed-in "
         "user\u2019s. "
         "Only one can share this PC at a time."},
        {"a service", Failure(PortInUseError(5900, svchost)), "\u201cA\u201d (svchost.exe)",
         "Port 5900 is in use by \u201cA\u201d (svchost.exe). Turn that server off or uninstall it, then "
         "choose "
         "Try again from this icon\u2019s menu."},
        {"a program", Failure(PortInUseError(5901, shouty)), "OtherVNC.EXE",
         "Port 5901 is in use by OtherVNC.EXE. Close that program, then choose Try again from this "
         "icon\u2019s menu."},
        {"a nameless process", Failure(PortInUseError(5900, anonymous)), "process 77",
         "Port 5900 is in use by process 77. Close that program, then choose Try again from this icon\u2019s "
         "menu."},
        {"no owner", Failure(PortInUseError(5900)), "another program",
         "Port 5900 is in use by another program. Close that program, then choose Try again from this "
         "icon\u2019s menu."},
        {"a service without a process name", Failure(PortInUseError(5900, PortOwner{3, "", {"Svc"}})),
         "\u201cSvc\u201d", ""},
        {"other", Failure(std::string("disk full")), "", "Disk full."},
        {"empty other", Failure(std::string()), "", "Something went wrong."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Failures that are plain text have no port owner, so their holder column stays empty and
        // unused.
        if (const auto* e = std::get_if<PortInUseError>(&c.failure.error)) {
            // The app's own name is given in capitals while the owner is Quenmire.exe, so the
            // comparison has to ignore case.
            EXPECT_EQ(holder(e->owner(), "QUENMIRE.EXE"), c.holder);
        }
        if (!c.text.empty()) {
            EXPECT_EQ(notification(c.failure, "QUENMIRE.EXE"),
                      (Notification{"Couldn\u2019t start sharing", c.text}));
        }
    }
    // With no name of its own to compare against, the app cannot recognise another copy and falls
    // back to the process name.
    EXPECT_EQ(holder(ownCopy, ""), "Quenmire.exe");
}

TEST(WindowsTray, ServiceInstalledMessage) {
    const std::string rest =
        " This app does not share while the service is installed, so the two never compete, "
        "and it will close now.\n\nTo share from this app instead, uninstall Quenmire, which "
        "removes the service, then install it again, choosing \u201cFor me, while I\u2019m "
        "signed in\u201d.";
    const std::string start = "Quenmire Server is installed as a system service on this PC";
    // When it is not known whether the service runs, the sentence simply ends after the
    // installation and claims neither state.
    EXPECT_EQ(serviceInstalledMessage(std::nullopt), start + "." + rest);
    EXPECT_EQ(serviceInstalledMessage(true), start + ", and the service is running." + rest);
    EXPECT_EQ(serviceInstalledMessage(false),
              start + ", but the service is not running at the moment." + rest);
}

// The second argument of decide says whether this process was itself started by the relaunch. It
// matters for a full token: the first time leads to a relaunch, the second to an exit, so a
// relaunch that fails to shed the rights cannot repeat for ever.
TEST(TrayElevation, DecidesFromTheTokenAndWordsTheRelaunch) {
    using TrayElevation::Decision;
    using TrayElevation::Token;
    const std::string relaunchedFull =
        "the notification-area app was asked to restart without administrator rights but still has them; not "
        "starting it elevated (a viewer must not reach windows that ask for administrator rights). Start "
        "Quenmire "
        "Server yourself, without Run as administrator.";
    const std::string system =
        "not starting the notification-area app as the system account; the Quenmire Server "
        "service shares this screen on this PC, so this app leaves it to the service";
    const std::string shed =
        "started with administrator rights; restarting the notification-area app without "
        "them, in your session, so a viewer's keyboard and mouse cannot reach windows that "
        "ask for administrator rights";
    // The system account exits with the same text whether or not a relaunch came before.
    EXPECT_EQ(TrayElevation::decide(Token::system, false), (Decision{Decision::Exit{system}}));
    EXPECT_EQ(TrayElevation::decide(Token::system, true), (Decision{Decision::Exit{system}}));
    EXPECT_EQ(TrayElevation::decide(Token::full, true), (Decision{Decision::Exit{relaunchedFull}}));
    EXPECT_EQ(TrayElevation::decide(Token::full, false), (Decision{Decision::RelaunchUnelevated{shed}}));
    // A limited token and a default one both run directly, with no message.
    EXPECT_EQ(TrayElevation::decide(Token::limited, true), (Decision{Decision::Run{}}));
    EXPECT_EQ(TrayElevation::decide(Token::defaultToken, false), (Decision{Decision::Run{}}));

    // No error text means success. The second flag adds the remark about the next sign-in to the
    // failure message, and it leaves this success message without it.
    EXPECT_EQ(TrayElevation::relaunchOutcome(std::nullopt, true),
              "restarted the notification-area app without administrator rights");
    EXPECT_EQ(
        TrayElevation::relaunchOutcome("access denied", false),
        "could not restart the notification-area app without administrator rights (access denied); start "
        "Quenmire Server from the Start menu");
    EXPECT_EQ(
        TrayElevation::relaunchOutcome("access denied", true),
        "could not restart the notification-area app without administrator rights (access denied); start "
        "Quenmire Server from the Start menu, or it starts at the next sign-in");
}

} // namespace
