/*
 * Fixes the exact text that decisions, problems, failures and steps take in the log. Values are
 * built through their factory functions and their descriptions are compared with literal strings,
 * down to nested type names, quoting and number format. The launch and ending tests search the log
 * for the same spellings, so a change of wording here has to be made there too. The last test
 * guards the one thing that must not be spelled out, a password.
 */
#include "support/LogDescription.h"
#include "tray/PanelDecisions.h"
#include "tray/SharingAtLoginExit.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <limits>

namespace {

using HostFailure = quenmire::sharing::SharingHostFailure;

using namespace quenmire::support;
using namespace quenmire::tray;
using namespace quenmire::tray::SharingAtLogin;
using namespace quenmire::password;
using PanelDecisions::StartAtLoginNote;
using PanelDecisions::SwitchPress;
using StartAtLogin::Failure;
using StartAtLogin::Maintenance;
using StartAtLogin::Status;
using StartAtLogin::TurnedOff;
using StartAtLogin::TurnedOn;
using StartAtLogin::Unavailable;
using Unreadable = StoredPassword::Unreadable;

// Whole numbers get ".0" added, so 30 is written "30.0" and stays recognisable as a real number.
// Text that has an exponent, and "nan" and "inf", are left as they are: 1e20 gives "1e+20".
TEST(LogDescription, RealNumbersAlwaysCarryAPoint) {
    const std::vector<std::pair<double, const char*>> cases{{0, "0.0"},
                                                            {30, "30.0"},
                                                            {0.2, "0.2"},
                                                            {-2.5, "-2.5"},
                                                            {1765000000, "1765000000.0"},
                                                            {1e20, "1e+20"},
                                                            {0.00001, "1e-05"},
                                                            {123456789012345.6, "123456789012345.6"},
                                                            {std::numeric_limits<double>::quiet_NaN(), "nan"},
                                                            {std::numeric_limits<double>::infinity(), "inf"}};
    for (auto [value, text] : cases)
        EXPECT_EQ(LogDescription::number(value), text);
    // The text is wrapped in quotes, and inner quotes, backslashes and newlines are escaped, so a
    // message with a line break still fills one log line.
    EXPECT_EQ(LogDescription::quoted("a \"b\"\n\\"), "\"a \\\"b\\\"\\n\\\\\"");
}

// A value names only its own case at the outside, while most values nested in it carry their full
// type name: a problem alone reads "stoppedAfterCrashes(5)", but inside attention it begins with
// "quenmire.tray.SharingAtLogin.Problem.". Keyring answers are an exception and stay short, as in
// "status(locked)".
TEST(LogDescription, EveryLoggedValue) {
    // Shared by the rows that carry this last run. Counts are integers and get no point, unlike
    // the seconds beside them: "after: 30.0" but "quickCrashes: 2".
    const std::string lastRun = "quenmire.tray.SharingAtLogin.LastRun(uncleanExit: true, quickCrashes: 2)";
    // Some host failures change their name on becoming a resume problem: captureStopped reads
    // "screenCaptureUnavailable", and listenerSilent(5) becomes "listenerFailed" with a message
    // that holds the 5 seconds. The saved settings are written with all their fields, including
    // those the row leaves at their defaults, and an optional without a value reads "nil". The
    // errno rows depend on the platform's number and message for EACCES.
    const std::vector<std::pair<std::string, std::string>> cases{
        // Launch decisions.
        {Launch::resume(30, {true, 2}).description(), "resume(after: 30.0, " + lastRun + ")"},
        {Launch::stayOff({false, 0}).description(),
         "stayOff(quenmire.tray.SharingAtLogin.LastRun(uncleanExit: false, quickCrashes: 0))"},
        {Launch::stopAfterCrashes({true, 2}).description(), "stopAfterCrashes(" + lastRun + ")"},
        {Launch::unregisterAndExit().description(), "unregisterAndExit"},
        {Launch::handOver().description(), "handOver"},
        {Launch::anotherCopyRunning().description(), "anotherCopyRunning"},
        {Launch::showOtherCopyAndExit().description(), "showOtherCopyAndExit"},
        {description(Role::agent), "agent"},
        // Resume steps and problems.
        {Resume::attention(Problem::noPasswordSaved()).description(),
         "attention(quenmire.tray.SharingAtLogin.Problem.noPasswordSaved)"},
        {Resume::attention(Problem::startFailed(HostFailure::portInUse(5900))).description(),
         "attention(quenmire.tray.SharingAtLogin.Problem.portInUse(5900))"},
        {Resume::tryAgain(5).description(), "tryAgain(after: 5.0)"},
        {Resume::readPassword().description(), "readPassword"},
        {Problem::stoppedAfterCrashes(5).description(), "stoppedAfterCrashes(5)"},
        {Problem::startFailed(HostFailure::listenerFailed("no \"route\"")).description(),
         "listenerFailed(\"no \\\"route\\\"\")"},
        {Problem::passwordUnreadable(Unreadable::status(KeyringAnswer::locked)).description(),
         "passwordUnreadable(quenmire.password.StoredPassword.Unreadable.status(locked))"},
        {Problem::passwordUnreadable(Unreadable::corrupt(ServerPasswordRule::Problem::empty)).description(),
         "passwordUnreadable(quenmire.password.StoredPassword.Unreadable.corrupt("
         "quenmire.password.ServerPasswordRule.Problem.empty))"},
        // The host's failures as the resume names them.
        {Problem::startFailed(HostFailure::captureStopped()).description(), "screenCaptureUnavailable"},
        {Problem::startFailed(HostFailure::listenerSilent(5)).description(),
         "listenerFailed(\"the listener did not start within 5 s\")"},
        // The start-at-login entry.
        {Status::enabled().description(), "enabled"},
        {Status::switchedOff().description(), "switchedOff"},
        {Status::cannotStart().description(), "cannotStart"},
        {Failure::fileError(EACCES).description(), "fileError(errno: 13, \"Permission denied\")"},
        {Failure::unsafeProgramPath().description(), "unsafeProgramPath"},
        {Maintenance::nothingToDo().description(), "nothingToDo"},
        {TurnedOn::failed(Failure::unsafeProgramPath()).description(),
         "failed(quenmire.tray.StartAtLogin.Failure.unsafeProgramPath)"},
        {TurnedOn::unavailable(Unavailable::needsPassword()).description(),
         "unavailable(quenmire.tray.StartAtLogin.Unavailable.needsPassword)"},
        {TurnedOff::atQuitOrNextLaunch().description(), "atQuitOrNextLaunch"},
        {StartAtLoginNote::launchCheck(Maintenance::askToSwitchOn()).description(),
         "launchCheck(quenmire.tray.StartAtLogin.Maintenance.askToSwitchOn)"},
        {StartAtLoginNote::agentDidNotTakeOver().description(), "agentDidNotTakeOver"},
        {StartAtLoginNote::agentCannotStart().description(), "agentCannotStart"},
        // Endings and their steps.
        {description(Ending::handOver), "handOver"},
        {ExitStep::waitForPasswordChange(10).description(), "waitForPasswordChange(seconds: 10.0)"},
        {ExitStep::save(Saved{.sharingWanted = true, .lastLaunch = 1765000000.5, .registeredBuild = "41"})
             .description(),
         "save(quenmire.tray.SharingAtLogin.Saved(sharingWanted: true, startAtLogin: false, "
         "runUnfinished: false, lastLaunch: 1765000000.5, quickCrashes: 0, registeredBuild: \"41\", "
         "registeredPath: nil))"},
        {ExitStep::exit().description(), "exit"},
        {PasswordStoreError::refused(ServerPasswordRule::Problem::tooLong).description(),
         "refused(quenmire.password.ServerPasswordRule.Problem.tooLong)"},
        {SwitchPress::readAgainFirst().description(), "readAgainFirst"},
        {SavedPasswordState::known(std::nullopt).description(), "known(nil)"},
    };
    // A mismatch does not stop the loop, so one run lists all descriptions that differ.
    for (const auto& [described, expected] : cases)
        EXPECT_EQ(described, expected);
}

// Covers the four kinds of value here that can hold a password. A new one that carries a password
// and can be described belongs in this list.
TEST(LogDescription, PasswordsAreNeverWritten) {
    const std::string password = "s3cret-Password";
    // The password goes in as plain text, so a description that printed its payload like other
    // values do would contain it.
    const std::vector<std::string> described{
        SwitchPress::share(password).description(),
        Resume::share(password).description(),
        SavedPasswordState::known(password).description(),
        StoredPassword::password(password).description(),
    };
    // Two checks are needed: the first shows that the password is absent, the second that the text
    // still says one was there, which a description that dropped the value would not.
    for (const auto& text : described) {
        EXPECT_EQ(text.find(password), std::string::npos) << text;
        EXPECT_NE(text.find("<hidden>"), std::string::npos) << text;
    }
    // The exact forms differ: share labels its value, known does not. As known without a password
    // reads "known(nil)", the log still tells whether one is saved.
    EXPECT_EQ(SwitchPress::share(password).description(), "share(password: <hidden>)");
    EXPECT_EQ(SavedPasswordState::known(password).description(), "known(<hidden>)");
}

} // namespace
