/*
 * Tests the two halves of a live check that raises the Windows secure desktop and takes it down
 * again. First decide looks at facts gathered beforehand and answers with trigger, report,
 * relaunch or a refusal that gives its reason. Then a watcher, armed while the Default desktop is
 * up, is fed desktop readings with their times; it says when to inject Escape and settles on an
 * outcome that maps to a text and an exit code. Both work on values passed in, so sessions,
 * desktops and times can be scripted here.
 */
#include "editions/windows/SecureDesktopDismissal.h"
#include "editions/windows/WindowsSASLiveCheck.h"

#include <gtest/gtest.h>

namespace {

using namespace quenmire::windows;
using WindowsSASLiveCheck::Decision;
using WindowsSASLiveCheck::DesktopReading;
using WindowsSASLiveCheck::Facts;
using Outcome = SecureDesktopDismissal::Outcome;
using Step = SecureDesktopDismissal::Step;

const DesktopReading defaultDesktop{DesktopReading::Named{"Default"}};
const DesktopReading winlogon{DesktopReading::Named{"Winlogon"}};
DesktopReading unreadable(std::uint32_t e) {
    return {DesktopReading::Unreadable{e}};
}

// Every fact good: SYSTEM in the unlocked console's session 1 on WinSta0.
Facts good() {
    // The values are positional: swapping two members of the same type in Facts would still
    // compile here and quietly change what the rows mean. The policy value 1u lets services
    // simulate the SAS, while 2 or no value is refused below.
    return {true, 1u, true, true, true, 1u, 1u, false, "WinSta0", defaultDesktop};
}

// Works on a fresh set of good facts, so a row is refused for the facts it names and nothing else.
template <typename F> Facts with(F change) {
    Facts facts = good();
    change(facts);
    return facts;
}

Decision refuse(const std::string& reason) {
    return {Decision::Refuse{reason}};
}

// Some rows break two facts at once. A refusal names one reason, so the expected text shows which
// rule is tried first.
TEST(WindowsSASLiveCheck, DecidesWithLiveInRuleOrder) {
    const std::string otherSession = "this process runs in session 0, not the console's session 1: a SYSTEM "
                                     "scheduled task runs in session 0 "
                                     "whatever /IT says, and from there the dismiss cannot see the console's "
                                     "desktop. Add --console to relaunch "
                                     "it there as SYSTEM.";
    struct Case {
        const char* name;
        Facts facts;
        bool console;
        bool relaunched;
        Decision expected;
    };
    // Relaunch carries the console's session, 1, not the session the process is in, 0. Once
    // relaunched, a wrong or unknown session is refused even with --console, which keeps the
    // selftest from relaunching itself over and over.
    const Case cases[] = {
        {"all good", good(), false, false, {Decision::Trigger{}}},
        {"not SYSTEM", with([](Facts& f) {
             // The missing policy would be refused as well; the account is checked before it.
             f.isLocalSystem = false;
             f.softwareSASGeneration.reset();
         }),
         false, false,
         refuse("not SYSTEM. Start it as SYSTEM with --console (a /RU SYSTEM scheduled task), which "
                "relaunches it "
                "into the console's session")},
        {"policy 2", with([](Facts& f) { f.softwareSASGeneration = 2; }), false, false,
         refuse("SoftwareSASGeneration = 2 (Ease of Access applications) does not let services simulate the "
                "SAS. "
                "Setting it is the owner's (elevated).")},
        {"no policy", with([](Facts& f) { f.softwareSASGeneration.reset(); }), false, false,
         refuse("SoftwareSASGeneration = not configured does not let services simulate the SAS. Setting it "
                "is the "
                "owner's (elevated).")},
        {"not installed", with([](Facts& f) {
             // A service that is not installed is not running either, so the installed check has
             // to come first to give the more exact reason.
             f.serviceInstalled = false;
             f.serviceRunning = false;
         }),
         false, false, refuse("the QuenmireServer service is not installed; it is the documented caller")},
        {"not running", with([](Facts& f) { f.serviceRunning = false; }), false, false,
         refuse("the QuenmireServer service is not running; it is the documented caller")},
        {"no SendSAS", with([](Facts& f) {
             // SendSAS is looked at before the console session, so the missing session goes
             // unmentioned.
             f.sendSASAvailable = false;
             f.consoleSession.reset();
         }),
         false, false, refuse("SendSAS did not resolve")},
        {"no console", with([](Facts& f) { f.consoleSession.reset(); }), true, false,
         refuse("no session is attached to the console")},
        {"lock unknown", with([](Facts& f) { f.consoleLocked.reset(); }), false, false,
         refuse("Windows would not say whether the console's session 1 is locked")},
        {"locked", with([](Facts& f) { f.consoleLocked = true; }), false, false,
         refuse("the console's session 1 is locked. The dismiss must run unlocked, and only the owner can "
                "unlock.")},
        {"no station", with([](Facts& f) { f.windowStation.reset(); }), false, false,
         refuse(
             "this process's window station is unreadable, not WinSta0, the only one that receives input")},
        {"another station", with([](Facts& f) { f.windowStation = "Service-0x0-3e7$"; }), false, false,
         refuse("this process's window station is Service-0x0-3e7$, not WinSta0, the only one that receives "
                "input")},
        {"desktop unreadable", with([](Facts& f) { f.inputDesktop = unreadable(5); }), false, false,
         refuse("the input desktop could not be read (WinError 5), so the dismiss could not see the secure "
                "desktop")},
        {"a screen saver", with([](Facts& f) { f.inputDesktop = {DesktopReading::Named{"Screen-saver"}}; }),
         false, false,
         refuse("the input desktop is Screen-saver, not Default: something already holds the screen (a UAC "
                "prompt, "
                "the lock screen, a screen saver), so the dismiss could not tell its secure desktop from the "
                "one "
                "asked for")},
        {"session 0 with --console",
         with([](Facts& f) { f.processSession = 0; }),
         true,
         false,
         {Decision::Relaunch{1}}},
        {"session 0 without --console", with([](Facts& f) { f.processSession = 0; }), false, false,
         refuse(otherSession)},
        {"relaunched into the wrong session", with([](Facts& f) { f.processSession = 2; }), true, true,
         refuse("relaunched for the console's session 1 but running in session 2 (the console moved?); not "
                "relaunched again")},
        {"relaunched, session unknown", with([](Facts& f) { f.processSession.reset(); }), false, true,
         refuse("relaunched for the console's session 1 but running in session unknown (the console moved?); "
                "not "
                "relaunched again")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the live flag; with it on, good facts lead to Trigger where the
        // test below expects Report.
        EXPECT_EQ(WindowsSASLiveCheck::decide(c.facts, true, c.console, c.relaunched), c.expected);
    }
}

TEST(WindowsSASLiveCheck, DecidesWithoutLive) {
    // Even these facts give a report: without --live nothing is triggered, so policy, service and
    // desktop do not stand in the way. What can still refuse is the part about relaunching.
    Facts bad{};
    bad.inputDesktop = unreadable(1);
    struct Case {
        const char* name;
        Facts facts;
        bool console;
        bool relaunched;
        Decision expected;
    };
    // With --console, a process already in the console's session needs no relaunch and just
    // reports. Another account is refused even when it sits in that session.
    const Case cases[] = {
        {"report whatever the facts", bad, false, false, {Decision::Report{}}},
        {"--console as another account", with([](Facts& f) { f.isLocalSystem = false; }), true, false,
         refuse("--console relaunches this selftest as SYSTEM into the console's session, so it must run as "
                "SYSTEM "
                "itself (a /RU SYSTEM scheduled task)")},
        {"--console without a console", with([](Facts& f) { f.consoleSession.reset(); }), true, false,
         refuse("no session is attached to the console")},
        {"--console in the console's session", good(), true, false, {Decision::Report{}}},
        {"--console from session 0",
         with([](Facts& f) { f.processSession = 0; }),
         true,
         false,
         {Decision::Relaunch{1}}},
        {"relaunched into session 0", with([](Facts& f) { f.processSession = 0; }), false, true,
         refuse("relaunched for the console's session 1 but running in session 0 (the console moved?); not "
                "relaunched again")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowsSASLiveCheck::decide(c.facts, false, c.console, c.relaunched), c.expected);
    }
}

// These two answers leave the watcher running; an outcome inside a Step ends it.
const Step keep{Step::KeepLooking{}};
const Step inject{Step::InjectEscape{}};

// Times are seconds since arming. The wait for the secure desktop ends with a look at 5 s or
// later, and an Escape gets 2 s to work. In the row with two Escapes, Winlogon at 0.5 brings the
// first, 1.5 is too early, 2.5 brings the second, and Default at 3.0 gives 3.0 - 0.5 = 2.5 s,
// counted from the first Escape.
TEST(SecureDesktopDismissal, FollowsScriptedReadingsToEachOutcome) {
    struct Reading {
        DesktopReading reading;
        double at;
        Step expected;
    };
    struct Case {
        const char* name;
        std::vector<Reading> readings;
        Outcome outcome;
        std::string description;
        // The codes tell the outcomes apart: 0 dismissed, 1 never appeared though the looks could
        // be read, 3 not known because a look failed, 4 the secure desktop may still be up.
        int exitCode;
    };
    // A second Escape needs a look that sees Winlogon. If the desktop is unreadable or another one
    // 2 s after the first, the run ends as NotBack with 1 Escape, so no further key goes to an
    // unknown desktop. One unreadable look is enough to give NotSeen instead of NeverAppeared; its
    // numbers are failed looks, looks in total and the last error. Winlogon still counts at 9 s,
    // past the limit, and 9.0625 - 9 = 0.0625 s is 62.5 ms, shown as 63.
    const Case cases[] = {
        {"never appeared",
         {{defaultDesktop, 0.5, keep},
          {defaultDesktop, 1.0, keep},
          {defaultDesktop, 5.25, {Outcome{Outcome::NeverAppeared{3}}}}},
         {Outcome::NeverAppeared{3}},
         "the secure desktop did not appear within 5 s (the input desktop was read on all 3 looks); injected "
         "nothing "
         "-- if the service's log says it called SendSAS, either this edition does not honour the policy or "
         "the call "
         "did not reach the console's session; if it does not, that log says why SendSAS was not called",
         1},
        {"one Escape",
         {{winlogon, 0.5, inject}, {defaultDesktop, 0.75, {Outcome{Outcome::Dismissed{1, 0.25}}}}},
         {Outcome::Dismissed{1, 0.25}},
         "the secure desktop (Winlogon) appeared; after one Escape (Cancel) the input desktop was back on "
         "Default 250 "
         "ms later",
         0},
        {"two Escapes",
         {{winlogon, 0.5, inject},
          {winlogon, 1.5, keep},
          {winlogon, 2.5, inject},
          {defaultDesktop, 3.0, {Outcome{Outcome::Dismissed{2, 2.5}}}}},
         {Outcome::Dismissed{2, 2.5}},
         "the secure desktop (Winlogon) appeared; the first Escape did not take it down within 2 s, a second "
         "did -- "
         "back on Default 2500 ms after the first",
         0},
        {"still up after two Escapes",
         {{winlogon, 0.5, inject},
          {winlogon, 2.5, inject},
          {winlogon, 4.0, keep},
          {winlogon, 4.5, {Outcome{Outcome::NotBack{2, winlogon}}}}},
         {Outcome::NotBack{2, winlogon}},
         "LOOK AT THE PC: after 2 Escapes the input desktop reads Winlogon, not Default -- the secure "
         "desktop may "
         "still be up, and the owner must press Escape there",
         4},
        {"unreadable after one Escape",
         {{winlogon, 0.5, inject},
          {unreadable(6), 1.0, keep},
          {unreadable(5), 2.5, {Outcome{Outcome::NotBack{1, unreadable(5)}}}}},
         {Outcome::NotBack{1, unreadable(5)}},
         "LOOK AT THE PC: after 1 Escape the input desktop could not be read (WinError 5), not Default -- "
         "the secure "
         "desktop may still be up, and the owner must press Escape there",
         4},
        {"another desktop after one Escape",
         {{winlogon, 0.5, inject},
          {{DesktopReading::Named{"Screen-saver"}},
           2.5,
           {Outcome{Outcome::NotBack{1, {DesktopReading::Named{"Screen-saver"}}}}}}},
         {Outcome::NotBack{1, {DesktopReading::Named{"Screen-saver"}}}},
         "LOOK AT THE PC: after 1 Escape the input desktop reads Screen-saver, not Default -- the secure "
         "desktop may "
         "still be up, and the owner must press Escape there",
         4},
        {"only unreadable",
         {{unreadable(5), 1, keep},
          {unreadable(5), 3, keep},
          {unreadable(87), 5, {Outcome{Outcome::NotSeen{3, 3, 87}}}}},
         {Outcome::NotSeen{3, 3, 87}},
         "could not read the input desktop on 3 of 3 looks (last WinError 87) and never saw the secure "
         "desktop; "
         "injected nothing. Whether it appeared is not known from here, so this says nothing about the SAS "
         "or the "
         "edition",
         3},
        {"some unreadable",
         {{defaultDesktop, 1, keep},
          {unreadable(5), 3, keep},
          {defaultDesktop, 6, {Outcome{Outcome::NotSeen{1, 3, 5}}}}},
         {Outcome::NotSeen{1, 3, 5}},
         "could not read the input desktop on 1 of 3 looks (last WinError 5) and never saw the secure "
         "desktop; "
         "injected nothing. Whether it appeared is not known from here, so this says nothing about the SAS "
         "or the "
         "edition",
         3},
        {"Winlogon late still counts, and half a millisecond rounds up",
         {{winlogon, 9, inject}, {defaultDesktop, 9.0625, {Outcome{Outcome::Dismissed{1, 0.0625}}}}},
         {Outcome::Dismissed{1, 0.0625}},
         "the secure desktop (Winlogon) appeared; after one Escape (Cancel) the input desktop was back on "
         "Default 63 "
         "ms later",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The watcher keeps state between looks, so a row needs a new one and its readings must be
        // fed in time order.
        SecureDesktopDismissal watcher(0);
        for (const auto& r : c.readings)
            EXPECT_EQ(watcher.look(r.reading, r.at), r.expected) << r.at;
        // Once finished, it stays finished.
        EXPECT_EQ(watcher.look(winlogon, 100), Step{c.outcome});
        // The extra look at 100 saw Winlogon, which would bring an Escape from a watcher still
        // waiting; the phase must hold the outcome reached before it.
        EXPECT_EQ(watcher.phase, SecureDesktopDismissal::Phase{c.outcome});
        EXPECT_EQ(SecureDesktopDismissal::describe(c.outcome), c.description);
        EXPECT_EQ(SecureDesktopDismissal::exitCode(c.outcome), c.exitCode);
    }
    // If Winlogon were already up, the watcher would take that prompt for its own and ask for an
    // Escape. An unreadable desktop leaves the question open, so it may not arm either.
    EXPECT_TRUE(SecureDesktopDismissal::mayArm(defaultDesktop));
    EXPECT_FALSE(SecureDesktopDismissal::mayArm(winlogon));
    EXPECT_FALSE(SecureDesktopDismissal::mayArm(unreadable(5)));
}

TEST(SecureDesktopDismissal, CountsLooksAndTimesFromArming) {
    // Armed at 100, so 104.9 is 4.9 s in and an unreadable look does not end the wait. Winlogon at
    // 105.5 is past the 5 s limit but still brings an Escape.
    SecureDesktopDismissal watcher(100);
    EXPECT_EQ(watcher.look(unreadable(5), 104.9), keep);
    EXPECT_EQ(watcher.look(winlogon, 105.5), inject);
    EXPECT_EQ(watcher.looks, 2);
    EXPECT_EQ(watcher.unreadable, 1);
    // The last error outlives the good reading that followed it.
    EXPECT_EQ(watcher.lastError, 5u);
    // Kept as the caller's clock time, not as the 5.5 s since arming.
    EXPECT_EQ(watcher.firstEscape, 105.5);
    EXPECT_EQ(watcher.escapes, 1);
}

} // namespace
