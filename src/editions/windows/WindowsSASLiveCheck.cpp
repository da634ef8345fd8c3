/*
 * Turns the gathered facts into one decision. The checks run in a fixed order and the first that
 * fails supplies the reason, so later lines may rely on what earlier ones established, such as a
 * console session being present. A live run ends in a trigger, a relaunch or a refusal, never a
 * report; a run that is not live never triggers.
 */
#include "editions/windows/WindowsSASLiveCheck.h"

#include "editions/windows/WindowsSecureAttention.h"

namespace quenmire::windows::WindowsSASLiveCheck {

namespace {

Decision refuse(std::string reason) {
    return {Decision::Refuse{std::move(reason)}};
}

std::string session(std::optional<std::uint32_t> s) {
    return s ? std::to_string(*s) : "unknown";
}

// Both callers have already checked that a console session exists, so only the process's own
// session can print as "unknown" here.
Decision notRelaunchedAgain(const Facts& facts) {
    return refuse("relaunched for the console's session " + session(facts.consoleSession) +
                  " but running in session " + session(facts.processSession) +
                  " (the console moved?); not relaunched again");
}

Decision decideLive(const Facts& facts, bool console, bool relaunched) {
    if (!facts.isLocalSystem)
        return refuse(
            "not SYSTEM. Start it as SYSTEM with --console (a /RU SYSTEM scheduled task), which relaunches "
            "it into the console's session");
    // An absent policy value is refused too, as servicesMaySimulate is false for it.
    if (!WindowsSecureAttention::servicesMaySimulate(facts.softwareSASGeneration))
        return refuse("SoftwareSASGeneration = " +
                      WindowsSecureAttention::policyDescription(facts.softwareSASGeneration) +
                      " does not let services simulate the SAS. Setting it is the owner's (elevated).");
    if (!facts.serviceInstalled || !facts.serviceRunning)
        return refuse(std::string("the QuenmireServer service is ") +
                      (facts.serviceInstalled ? "not running" : "not installed") +
                      "; it is the documented caller");
    if (!facts.sendSASAvailable) return refuse("SendSAS did not resolve");
    if (!facts.consoleSession) return refuse("no session is attached to the console");
    const std::string c = std::to_string(*facts.consoleSession);
    // An unknown lock state is refused separately, before the value is read, so that it is never
    // taken for unlocked.
    if (!facts.consoleLocked)
        return refuse("Windows would not say whether the console's session " + c + " is locked");
    if (*facts.consoleLocked)
        return refuse("the console's session " + c +
                      " is locked. The dismiss must run unlocked, and only the owner can unlock.");
    // The console session has a value here, so an unknown process session compares unequal and
    // goes on to the relaunch rules below.
    if (facts.processSession == facts.consoleSession) {
        // An absent window station also differs from "WinSta0" and is reported as "unreadable".
        if (facts.windowStation != "WinSta0")
            return refuse("this process's window station is " + facts.windowStation.value_or("unreadable") +
                          ", not WinSta0, the only one that receives input");
        if (const auto* bad = std::get_if<DesktopReading::Unreadable>(&facts.inputDesktop.value))
            return refuse("the input desktop could not be read (WinError " + std::to_string(bad->error) +
                          "), so the dismiss could not see the secure desktop");
        // The unreadable case has returned above, so the reading holds a name.
        const std::string& name = std::get<DesktopReading::Named>(facts.inputDesktop.value).name;
        if (name == "Default") return {Decision::Trigger{}};
        return refuse(
            "the input desktop is " + name +
            ", not Default: something already holds the screen (a UAC prompt, the lock screen, a screen "
            "saver), so the dismiss could not tell its secure desktop from the one asked for");
    }
    // Must come before the console test: a relaunched copy that also has console set would
    // otherwise ask for another relaunch. A first run in session 0 with the console at 2 gives
    // Relaunch{2}; a relaunched copy in session 1 is refused.
    if (relaunched) return notRelaunchedAgain(facts);
    if (console) return {Decision::Relaunch{*facts.consoleSession}};
    return refuse("this process runs in session " + session(facts.processSession) +
                  ", not the console's session " + c +
                  ": a SYSTEM scheduled task runs in session 0 whatever /IT says, and from there the dismiss "
                  "cannot see the console's desktop. Add --console to relaunch it there as SYSTEM.");
}

} // namespace

Decision decide(const Facts& facts, bool live, bool console, bool relaunched) {
    if (live) return decideLive(facts, console, relaunched);
    // A plain run reports without looking at any fact, so it needs neither SYSTEM nor a console
    // session.
    if (!console && !relaunched) return {Decision::Report{}};
    if (!facts.isLocalSystem)
        return refuse(
            "--console relaunches this selftest as SYSTEM into the console's session, so it must run as "
            "SYSTEM itself (a /RU SYSTEM scheduled task)");
    if (!facts.consoleSession) return refuse("no session is attached to the console");
    // Already in the right session, whether started there or relaunched into it, so this comes
    // before the refusal of a second relaunch.
    if (facts.processSession == facts.consoleSession) return {Decision::Report{}};
    if (relaunched) return notRelaunchedAgain(facts);
    return {Decision::Relaunch{*facts.consoleSession}};
}

} // namespace quenmire::windows::WindowsSASLiveCheck
