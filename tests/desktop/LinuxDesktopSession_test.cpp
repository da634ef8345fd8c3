/*
 * Calls the functions that decide which X11 desktop may be shared, with plain values in place of a
 * bus or an X server. One of them weighs logind's sessions, the process's own environment and the
 * user service manager's answer, and returns a finding: an X11 display, a Wayland session or no
 * display. The refusal and the advice are then derived from that finding, and a further check
 * compares the owner of its X server with this user. The remaining tests cover the helpers around
 * it: merging environments, parsing the manager's block and recognising the manager as the parent
 * process. Texts are compared word for word, so a change of wording must be made here too.
 */
#include "desktop/LinuxDesktopSession.h"

#include <gtest/gtest.h>

using namespace quenmire::desktop;
using namespace quenmire::desktop::LinuxDesktopSession;

namespace {

namespace Desk = quenmire::desktop::LinuxDesktopSession;
using Desk::Finding;
using Desk::Logind;
using Desk::ManagerEnvironment;
using Desk::Session;
using Desk::UnitEnvironment;
using Environment = quenmire::support::Environment;

// The expected texts spell this uid out as 1000, so the two must change together.
constexpr std::uint32_t me = 1000;

// Derives the object path from the id: "c1" gives "/org/freedesktop/login1/session/c1". The uid
// defaults to this user's, and a case about somebody else's session passes 1001.
Session session(const std::string& id, const std::string& type, const std::string& state,
                const std::string& seat, const std::string& display, std::uint32_t uid = me) {
    return {"/org/freedesktop/login1/session/" + id, id, uid, seat, type, display, state};
}

// An answer from logind, which may be an empty list. That is a different input from logind being
// unavailable, though both lead to "logind could not say", with a different reason after it.
Logind sessions(std::vector<Session> list) {
    return {Logind::Sessions{std::move(list)}};
}
// The reason is carried word for word into the finding's text, so a short marker such as "R" is
// enough to trace it.
Logind logindDown(const std::string& why) {
    return {Logind::Unavailable{why}};
}
// Leaves the process's own environment in force. An empty answer from the manager does not: there
// the process's own DISPLAY stops counting and no display is found.
const ManagerEnvironment notAsked{ManagerEnvironment::NotAsked{}};
// The unit's first part holds its assignments, which override the manager's, and its second part
// the entries it unsets, which are applied last. An unset entry is either a bare name, which
// removes the variable whatever its value, or NAME=value, which removes it on an exact match:
// "DISPLAY=:0" takes out :0, while "DISPLAY=:9" leaves it alone.
ManagerEnvironment asked(Environment environment, UnitEnvironment unit = {}) {
    return {ManagerEnvironment::Answered{std::move(environment), std::move(unit)}};
}

// The second argument tells where the display came from, and it is more than a message: of two
// findings that differ in nothing else, the one whose text starts with DISPLAY counts as coming
// from the environment. The three optional values are what the process should adopt from the
// session, and stay empty where there is nothing to adopt.
Finding x11(const std::string& display, const std::string& from, std::optional<std::string> authority = {},
            std::optional<std::string> desktop = {}, std::optional<std::string> configHome = {}) {
    return {Finding::X11{display, from, std::move(authority), std::move(desktop), std::move(configHome)}};
}
Finding wayland(const std::string& from) {
    return {Finding::Wayland{from}};
}
Finding noDisplay(const std::string& why) {
    return {Finding::NoDisplay{why}};
}

// The reason given when logind answers but no candidate is left. It is followed by the fallback to
// DISPLAY, so many expected texts embed it.
const std::string noneOfMine = "no graphical session of uid 1000's";

// Candidates are this uid's graphical sessions that are not closing. Among several, an active one
// is preferred to an online one, one on seat0 to one elsewhere, and DISPLAY can settle a tie. If
// two still tie, neither is picked and both ids go into the reason. Where logind settles nothing,
// the environment decides: signs of Wayland come first, so XDG_SESSION_TYPE=wayland wins although
// DISPLAY=:0 is set, and DISPLAY comes second. An empty WAYLAND_DISPLAY is no such sign.
TEST(LinuxDesktopSession, FindsTheDesktopFromLogindTheManagerAndTheEnvironment) {
    struct Case {
        const char* name;
        Logind logind;
        // If the manager could not be asked, the process's own environment is still used, and the
        // failure is added in parentheses to the text that names the source.
        ManagerEnvironment manager;
        // Once the manager has answered, the process's own DISPLAY no longer competes: with :3
        // here and :0 there, :0 is found. The own values still decide what is adopted. An
        // XAUTHORITY equal to the manager's is left out of the finding, a differing one is
        // reported with the manager's value, and an empty value from the manager is not adopted.
        Environment own;
        // Compared as a whole, so a case fails on a wrong source text or an unexpected adopted
        // value as well as on a wrong display.
        Finding expected;
    };
    // A session that settles the choice by itself, for the cases that vary the environments around
    // it.
    const auto c1 = session("c1", "x11", "active", "seat0", ":0");
    // Display names are matched by meaning, not by spelling: DISPLAY "unix:1.0" picks the session
    // on ":1", and the finding carries the session's ":1". When logind is unavailable there is
    // nothing to match, and "localhost:10.0" is passed on unchanged. A session that logind lists
    // without a display still counts as the X11 session; DISPLAY then fills the gap, and the
    // source text says so.
    const Case cases[] = {
        {"an X11 session", sessions({c1}), notAsked, {}, x11(":0", "logind session c1, an X11 session")},
        {"a Wayland session wins over DISPLAY",
         sessions({session("c2", "wayland", "active", "seat0", "")}),
         notAsked,
         {{"DISPLAY", ":0"}},
         wayland("logind session c2 is a Wayland session")},
        {"a Mir session",
         sessions({session("c3", "mir", "active", "seat0", "")}),
         notAsked,
         {},
         wayland("logind session c3 is a Mir session")},
        {"an X11 session wins over a Wayland environment",
         sessions({c1}),
         notAsked,
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}},
         x11(":0", "logind session c1, an X11 session")},
        {"no session and no display",
         sessions({}),
         notAsked,
         {},
         noDisplay("logind could not say (" + noneOfMine + "), and DISPLAY is not set")},
        {"another user's session and a text session are no candidates",
         sessions({session("c5", "x11", "active", "seat0", ":0", 1001),
                   session("c6", "tty", "active", "seat0", "")}),
         notAsked,
         {},
         noDisplay("logind could not say (" + noneOfMine + "), and DISPLAY is not set")},
        {"the active one of two",
         sessions(
             {session("c1", "x11", "online", "seat0", ":0"), session("c2", "x11", "active", "seat0", ":1")}),
         notAsked,
         {},
         x11(":1", "logind session c2, an X11 session")},
        {"two active ones on seat0 tie",
         sessions(
             {session("c1", "x11", "active", "seat0", ":0"), session("c2", "x11", "active", "seat0", ":1")}),
         notAsked,
         {},
         noDisplay(
             "logind could not say (2 graphical sessions of uid 1000's (c1, c2), and no telling which to "
             "share), and DISPLAY is not set")},
        {"seat0 breaks a tie of sessions that are not active",
         sessions({session("c1", "x11", "online", "", ":0"), session("c2", "x11", "online", "seat0", ":1")}),
         notAsked,
         {},
         x11(":1", "logind session c2, an X11 session")},
        {"seat0 breaks a tie among the active ones",
         sessions({session("c1", "x11", "active", "seat1", ":0"),
                   session("c2", "x11", "active", "seat0", ":1"),
                   session("c3", "x11", "online", "seat0", ":2")}),
         notAsked,
         {},
         x11(":1", "logind session c2, an X11 session")},
        {"DISPLAY picks among active sessions",
         sessions(
             {session("c1", "x11", "active", "seat0", ":0"), session("c2", "x11", "active", "seat0", ":1")}),
         notAsked,
         {{"DISPLAY", "unix:1.0"}},
         x11(":1", "logind session c2, an X11 session")},
        {"a DISPLAY no session has leaves them all in play",
         sessions(
             {session("c1", "x11", "active", "seat0", ":0"), session("c2", "x11", "online", "seat0", ":1")}),
         notAsked,
         {{"DISPLAY", ":7"}},
         x11(":0", "logind session c1, an X11 session")},
        {"a closing session is no candidate",
         sessions({session("c1", "x11", "closing", "seat0", ":0")}),
         notAsked,
         {{"DISPLAY", ":0"}},
         x11(":0", "DISPLAY; logind could not say: " + noneOfMine)},
        {"a closing session leaves the other one",
         sessions({session("c1", "x11", "closing", "seat0", ":0"), session("c2", "x11", "online", "", ":1")}),
         notAsked,
         {},
         x11(":1", "logind session c2, an X11 session")},
        {"a seatless session without a display takes DISPLAY",
         sessions({session("c4", "x11", "online", "", "")}),
         notAsked,
         {{"DISPLAY", ":5"}},
         x11(":5", "DISPLAY; logind session c4, an X11 session, names no display")},
        {"a seatless session without any display",
         sessions({session("c4", "x11", "online", "", "")}),
         notAsked,
         {},
         noDisplay(
             "logind session c4 is an X11 session, but logind names no display for it, and DISPLAY is not "
             "set")},
        {"a display with a host part, logind unavailable",
         logindDown("the system bus is not running"),
         notAsked,
         {{"DISPLAY", "localhost:10.0"}},
         x11("localhost:10.0", "DISPLAY; logind could not say: the system bus is not running")},
        {"logind unavailable, no display",
         logindDown("no bus"),
         notAsked,
         {},
         noDisplay("logind could not say (no bus), and DISPLAY is not set")},
        {"an empty WAYLAND_DISPLAY is no Wayland session",
         logindDown("R"),
         notAsked,
         {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}},
         x11(":0", "DISPLAY; logind could not say: R")},
        {"a Wayland session type in the environment",
         logindDown("R"),
         notAsked,
         {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}},
         wayland("the environment says this is a Wayland session (XDG_SESSION_TYPE, WAYLAND_DISPLAY); logind "
                 "could "
                 "not say: R")},
        {"a Wayland display in the manager's environment",
         sessions({}),
         asked({{"WAYLAND_DISPLAY", "wayland-0"}}),
         {},
         wayland("the user's service manager's environment says this is a Wayland session (XDG_SESSION_TYPE, "
                 "WAYLAND_DISPLAY); logind could not say: " +
                 noneOfMine)},
        {"the manager unavailable, DISPLAY set",
         logindDown("R"),
         {ManagerEnvironment::Unavailable{"timed out"}},
         {{"DISPLAY", ":0"}},
         x11(":0",
             "DISPLAY (the user's service manager could not be asked: timed out); logind could not say: R")},
        {"the manager unavailable, no DISPLAY",
         logindDown("R"),
         {ManagerEnvironment::Unavailable{"timed out"}},
         {},
         noDisplay(
             "logind could not say (R), and DISPLAY is not set (the user's service manager could not be "
             "asked: timed out)")},
        {"DISPLAY from the manager",
         sessions({}),
         asked({{"DISPLAY", ":0"}}),
         {{"DISPLAY", ":3"}},
         x11(":0", "DISPLAY from the user's service manager; logind could not say: " + noneOfMine)},
        {"DISPLAY from the unit",
         sessions({}),
         asked({{"DISPLAY", ":0"}}, {{{"DISPLAY", ":2"}}, {}}),
         {},
         x11(":2", "DISPLAY from this service's unit; logind could not say: " + noneOfMine)},
        {"the process's own DISPLAY does not survive the manager",
         sessions({}),
         asked({}),
         {{"DISPLAY", ":0"}},
         noDisplay("logind could not say (" + noneOfMine +
                   "), and the user's service manager has no DISPLAY")},
        {"the unit takes its own DISPLAY out",
         sessions({}),
         asked({{"DISPLAY", ":0"}}, {{{"DISPLAY", ":1"}}, {"DISPLAY"}}),
         {{"DISPLAY", ":0"}},
         noDisplay("logind could not say (" + noneOfMine +
                   "), and this service's unit takes DISPLAY out (UnsetEnvironment=)")},
        {"the unit takes the manager's DISPLAY out by value",
         sessions({}),
         asked({{"DISPLAY", ":0"}}, {{}, {"DISPLAY=:0"}}),
         {},
         noDisplay("logind could not say (" + noneOfMine +
                   "), and this service's unit takes DISPLAY out (UnsetEnvironment=)")},
        {"an unset entry of another value leaves DISPLAY",
         sessions({}),
         asked({{"DISPLAY", ":0"}}, {{}, {"DISPLAY=:9"}}),
         {},
         x11(":0", "DISPLAY from the user's service manager; logind could not say: " + noneOfMine)},
        {"the session's variables to adopt",
         sessions({c1}),
         asked({{"XAUTHORITY", "/run/user/1000/xauth"},
                {"XDG_CURRENT_DESKTOP", "MATE"},
                {"XDG_CONFIG_HOME", ""}}),
         {{"XAUTHORITY", "/home/ada/.Xauthority"}},
         x11(":0", "logind session c1, an X11 session", "/run/user/1000/xauth", "MATE")},
        {"a variable the process already has is not adopted",
         sessions({c1}),
         asked({{"XAUTHORITY", "/run/user/1000/xauth"}, {"XDG_CONFIG_HOME", "/home/ada/.config"}}),
         {{"XAUTHORITY", "/run/user/1000/xauth"}},
         x11(":0", "logind session c1, an X11 session", std::nullopt, std::nullopt, "/home/ada/.config")},
        {"nothing is adopted unless the manager was asked",
         sessions({c1}),
         notAsked,
         {{"XAUTHORITY", "/run/user/1000/xauth"}},
         x11(":0", "logind session c1, an X11 session")},
    };
    for (const Case& c : cases) {
        const auto found = Desk::finding(c.logind, me, c.own, c.manager);
        EXPECT_EQ(found, c.expected) << c.name << ": " << found.description();
        // The refusal is derived from the finding, so findings that compare equal must also refuse
        // alike.
        EXPECT_EQ(found.refusal(), c.expected.refusal()) << c.name;
    }
}

// A finding yields two texts for two readers. The refusal is for the viewer and leaves out session
// ids, display names and the underlying reason; the advice is for the log and includes them. An
// X11 finding has neither, since nothing has been refused yet.
TEST(LinuxDesktopSession, GivesEachFindingItsRefusalAndAdvice) {
    // Ends the advice for a Wayland session and for no display, where the remedy is to log in to
    // another kind of session. The advice for a display that would not open leaves it out, because
    // there an X11 desktop was found.
    const std::string x11Sessions =
        "an Xorg session of a desktop, where the distribution still ships one, or the "
        "X11 session of a desktop such as MATE or Xfce, where one is installed";
    struct Case {
        Finding finding;
        std::optional<std::string> refusal;
        std::optional<std::string> advice;
        // Holds for an X11 finding whose source is DISPLAY. The unopened finding below names
        // DISPLAY as its source too, yet expects false.
        bool displayFromEnvironment;
    };
    const Case cases[] = {
        {x11(":0", "logind session c1, an X11 session"), std::nullopt, std::nullopt, false},
        {x11(":0", "DISPLAY; logind could not say: R"), std::nullopt, std::nullopt, true},
        {wayland("logind session c2 is a Wayland session"),
         "This computer's desktop is a Wayland session, and this version of Quenmire Server shares X11 "
         "desktop "
         "sessions only. It shares automatically once someone at the computer logs out and back in to an X11 "
         "session, where the login screen offers one.",
         "not sharing this screen: logind session c2 is a Wayland session. This version of the server shares "
         "X11 "
         "desktop sessions only, and a Wayland session is not shared: from one it would capture a black "
         "screen, and "
         "its input would reach only X11 apps. To share this screen, log out and log back in to a desktop "
         "session "
         "that runs on X11, if the login screen's session menu offers one: " +
             x11Sessions +
             ". The server shares it automatically once you do (it keeps watching for an X11 session while "
             "it "
             "waits). Each viewer that connects is told why.",
         false},
        {noDisplay("logind could not say (R), and DISPLAY is not set"),
         "Quenmire Server found no X11 desktop to share on this computer. It shares automatically once "
         "someone at "
         "the computer logs in to an X11 desktop session; this version does not share a Wayland session.",
         "not sharing this screen: no X11 desktop to share -- logind could not say (R), and DISPLAY is not "
         "set. This "
         "version of the server shares X11 desktop sessions only, not Wayland ones. It shares automatically "
         "once "
         "someone logs in to an X11 desktop session at this computer (it keeps watching while it waits), if "
         "the "
         "login screen's session menu offers one: " +
             x11Sessions + ". Each viewer that connects is told why.",
         false},
        {{Finding::Unopened{":1", "DISPLAY"}},
         "Quenmire Server found an X11 desktop on this computer but could not open it. Someone at the "
         "computer can "
         "see why in the server's log, and start it from inside that desktop session.",
         "not sharing this screen: found the X display :1 (from DISPLAY) but could not open it -- no X "
         "server is "
         "there, or it will not let this user in. If this is an X11 session whose X authority the service "
         "does not "
         "have, from a terminal in that desktop session run: systemctl --user import-environment DISPLAY "
         "XAUTHORITY "
         "(or dbus-update-activation-environment --systemd DISPLAY XAUTHORITY), which the service reads at "
         "its next "
         "look, with no restart; or run quenmire-server there by hand. Each viewer that connects is told "
         "why.",
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.finding.refusal(), c.refusal) << c.finding.description();
        EXPECT_EQ(c.finding.advice(), c.advice) << c.finding.description();
        EXPECT_EQ(c.finding.displayFromEnvironment(), c.displayFromEnvironment) << c.finding.description();
    }
}

TEST(LinuxDesktopSession, MergesTheEnvironmentAProcessOfTheManagerWouldSee) {
    // Where a variable appears in more than one layer, its values differ, so the result shows
    // which layer it was taken from.
    const Environment own = {{"PATH", "/usr/bin"},
                             {"DISPLAY", ":9"},
                             {"XAUTHORITY", "/own"},
                             {"WAYLAND_DISPLAY", "wayland-1"},
                             {"XDG_CONFIG_HOME", "/own/config"}};
    // The process has no HOME of its own, so a HOME in the result could have come from nowhere but
    // here.
    const Environment manager = {{"DISPLAY", ":0"},
                                 {"XAUTHORITY", "/manager"},
                                 {"XDG_SESSION_TYPE", "x11"},
                                 {"XDG_CURRENT_DESKTOP", "MATE"},
                                 {"HOME", "/manager/home"}};
    // The order of the layers matters for XDG_CURRENT_DESKTOP. The manager says MATE, the unit
    // overrides it with Xfce, and the unset entry "XDG_CURRENT_DESKTOP=Xfce" then matches and
    // removes it. Applied before the unit's assignment, that entry would have met MATE, matched
    // nothing and left Xfce in the result.
    const UnitEnvironment unit{{{"XAUTHORITY", "/unit"}, {"XDG_CURRENT_DESKTOP", "Xfce"}},
                               {"XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP=Xfce", "DISPLAY=:9"}};
    // PATH passes through; the manager's HOME is no session variable; DISPLAY
    // is the manager's (the unset entry names another value); XAUTHORITY the
    // unit's; WAYLAND_DISPLAY and XDG_CONFIG_HOME go, as neither has them;
    // the unit unsets XDG_SESSION_TYPE by name and XDG_CURRENT_DESKTOP by value.
    const Environment expected = {{"PATH", "/usr/bin"}, {"DISPLAY", ":0"}, {"XAUTHORITY", "/unit"}};
    EXPECT_EQ(Desk::environment(own, manager, unit), expected);
}

TEST(LinuxDesktopSession, ParsesTheManagersEnvironmentBlock) {
    // An entry without "=" and one with an empty name are dropped. The split is at the first "=",
    // so "C=a=b" gives C the value "a=b". A later duplicate wins, so A ends as 2, and "E=" is kept
    // with an empty value.
    EXPECT_EQ(Desk::parse({"A=1", "B", "=x", "C=a=b", "A=2", "E="}),
              (Environment{{"A", "2"}, {"C", "a=b"}, {"E", ""}}));
    EXPECT_EQ(Desk::parse({}), Environment{});
}

// Gives back the manager's pid when the text is a whole number above 1 that equals the parent's
// pid, and nothing otherwise. A match on pid 1 does not count, so "1" with parent 1 gives nothing.
TEST(LinuxDesktopSession, TellsWhetherTheManagerStartedThisProcess) {
    struct Case {
        std::optional<std::string> managerPID;
        std::int32_t parent;
        std::optional<std::int32_t> expected;
    };
    // A leading plus sign is accepted, but a leading space or trailing text is not: "42x" fails
    // although the parent is 42. The range ends at 2147483647, and one more is rejected rather
    // than wrapped. Most texts that yield no usable number are paired with parent 0, so that a
    // fallback to 0 could not pass for a match. The lowest 32-bit value is written as a
    // subtraction because 2147483648 does not fit a 32-bit int.
    const Case cases[] = {
        {"42", 42, 42},
        {"+42", 42, 42},
        {"42", 41, std::nullopt},
        {"1", 1, std::nullopt},
        {"42x", 42, std::nullopt},
        {" 42", 42, std::nullopt},
        {"", 0, std::nullopt},
        {std::nullopt, 42, std::nullopt},
        {"-5", -5, std::nullopt},
        {"+", 0, std::nullopt},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", 0, std::nullopt},
        {"-2147483648", -2147483647 - 1, std::nullopt},
        {"-2147483649", 0, std::nullopt},
        {"99999999999999999999", 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Desk::spawningManager(c.managerPID, c.parent), c.expected)
            << c.managerPID.value_or("(none)");
}

// Returns the reason not to share, or nothing if the owner is acceptable. How strict it is depends
// on where the display came from. A display named by logind may belong to root or to an owner that
// cannot be told, since logind vouches for the session; one taken from DISPLAY must belong to this
// very user. Another user's uid is refused from either source.
TEST(LinuxDesktopSession, RefusesAnotherUsersXServer) {
    const auto fromLogind = x11(":0", "logind session c1, an X11 session");
    const auto fromDisplay = x11(":1", "DISPLAY; logind could not say: R");
    // Ends the refusals of a display taken from DISPLAY. The refusal of one named by logind has an
    // ending of its own.
    const std::string environmentTail = ", not to this user (uid 1000), so it is not shared. Start the "
                                        "server from inside the desktop session, or "
                                        "log in so logind names the session; it then shares automatically.";
    struct Case {
        Finding finding;
        // Empty when the X server has no local user, which the text for a DISPLAY source calls a
        // remote host. Zero is root, and the text calls it the system.
        std::optional<std::uint32_t> owner;
        std::optional<std::string> expected;
    };
    // For the same owner 0 the two sources part ways: the display from logind passes, the one from
    // DISPLAY is refused. The last two findings hold no X11 display, so there is no owner to judge
    // and the result is empty even for uid 1001.
    const Case cases[] = {
        {fromLogind, 1000, std::nullopt},
        {fromLogind, 0, std::nullopt},
        {fromLogind, std::nullopt, std::nullopt},
        {fromLogind, 1001,
         "the X server at :0 (from logind session c1, an X11 session) belongs to uid 1001 -- neither this "
         "user (uid "
         "1000) nor the system -- so it is not that session's X server, and is not shared."},
        {fromDisplay, 1000, std::nullopt},
        {fromDisplay, 0,
         "the X server at :1 (from DISPLAY; logind could not say: R) belongs to the system (its X server "
         "runs as root "
         "-- a display manager's Xorg, which does not say whose desktop it is)" +
             environmentTail},
        {fromDisplay, std::nullopt,
         "the X server at :1 (from DISPLAY; logind could not say: R) belongs to a remote host (its X server "
         "has no "
         "local user)" +
             environmentTail},
        {fromDisplay, 1002,
         "the X server at :1 (from DISPLAY; logind could not say: R) belongs to uid 1002" + environmentTail},
        {wayland("logind session c2 is a Wayland session"), 1001, std::nullopt},
        {noDisplay("why"), 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Desk::foreignDisplay(c.finding, c.owner, me), c.expected) << c.finding.description();
}

} // namespace
