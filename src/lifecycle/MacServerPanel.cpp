/*
 * Works out what the server panel shows and what a press of its switch does, from values passed in
 * and without keeping any state. The password state drives both switchPressed and passwordRow,
 * which share hasPassword and so agree on what counts as set. For start at login, words turns a
 * note into text or nothing, and startAtLoginRow weighs that against the system's status, the
 * saved choice and whatever blocks turning it on. The description functions serve logs and hide
 * the password.
 */
#include "lifecycle/MacServerPanel.h"

#include "lifecycle/LogDescription.h"

namespace RemoteFramebufferServer::MacServerPanel {

namespace {

using MacSharingAtLogin::Problem;

// An empty password counts as none, just like an absent one.
bool hasPassword(const std::optional<std::string>& password) {
    return password && !password->empty();
}

std::string refusalSentence(ServerPasswordRule::Problem problem) {
    switch (problem) {
    case ServerPasswordRule::Problem::empty:
        return "Type a password first.";
    case ServerPasswordRule::Problem::controlCharacter:
        return "A password can\u2019t contain tabs, line breaks or other control characters.";
    case ServerPasswordRule::Problem::notUTF8:
        return "That password can\u2019t be used.";
    case ServerPasswordRule::Problem::tooLong:
        return "That password is too long: it can be at most " +
               std::to_string(ServerPasswordRule::maximumBytes) + " bytes.";
    }
    // Reached only by a value outside the cases above, which gets the general sentence.
    return "That password can\u2019t be used.";
}

// Only a launch denied by the user offers the login items; other failures get the message alone.
Words failureWords(const MacLoginAgent::Failure& failure) {
    return {MacSharingAtLogin::messageForFailure(failure),
            failure.is(MacLoginAgent::Failure::Named::launchDeniedByUser)};
}

} // namespace

// The password in a Share is replaced by the fixed mark, so the text can be logged.
std::string SwitchPress::description() const {
    if (std::holds_alternative<Share>(value))
        return "share(password: " + std::string(LogDescription::hidden) + ")";
    switch (std::get<Plain>(value)) {
    case Plain::stop:
        return "stop";
    case Plain::nothing:
        return "nothing";
    case Plain::needsPassword:
        return "needsPassword";
    case Plain::readAgainFirst:
        return "readAgainFirst";
    case Plain::decideLaunchAgain:
        return "decideLaunchAgain";
    }
    return "nothing";
}

std::string StartAtLoginNote::description() const {
    using LogDescription::nested;
    if (const auto* on = std::get_if<MacLoginAgent::TurnedOn>(&value)) {
        return "turnedOn(" + nested("MacLoginAgent.TurnedOn", on->description()) + ")";
    }
    if (const auto* off = std::get_if<MacLoginAgent::TurnedOff>(&value)) {
        return "turnedOff(" + nested("MacLoginAgent.TurnedOff", off->description()) + ")";
    }
    if (const auto* check = std::get_if<MacLoginAgent::Maintenance>(&value)) {
        return "launchCheck(" + nested("MacLoginAgent.Maintenance", check->description()) + ")";
    }
    if (std::holds_alternative<AgentCannotStart>(value)) return "agentCannotStart";
    // The last alternative left, so a new kind of note needs its own test above or it would be
    // described as this one.
    return "agentDidNotTakeOver";
}

// The order matters: a press while sharing stops it whatever the password state, and a press
// during a start or a read is ignored, so it cannot begin a second one. Until the run has begun, a
// known or unreadable password leads to deciding the launch again instead of sharing or reading.
SwitchPress switchPressed(bool sharing, bool starting, const MacSavedPasswordState& password,
                          bool readUnderWay, bool runBegan) {
    if (sharing) return SwitchPress::stop();
    if (starting || readUnderWay) return SwitchPress::nothing();
    if (const auto* known = std::get_if<MacSavedPasswordState::Known>(&password.value)) {
        if (!runBegan) return SwitchPress::decideLaunchAgain();
        return hasPassword(known->password) ? SwitchPress::share(*known->password)
                                            : SwitchPress::needsPassword();
    }
    if (std::holds_alternative<StoredPassword::Unreadable>(password.value)) {
        return runBegan ? SwitchPress::readAgainFirst() : SwitchPress::decideLaunchAgain();
    }
    // The password has not been read or is being read, so there is nothing yet to act on.
    return SwitchPress::nothing();
}

PasswordRow passwordRow(const MacSavedPasswordState& state,
                        const std::optional<MacSavedPasswordFailure>& lastFailure) {
    PasswordRow row;
    // Set apart from the state, so a failed change can appear beneath any title, for example a
    // required password that could not be saved.
    if (lastFailure) row.detail = message(*lastFailure);
    if (const auto* known = std::get_if<MacSavedPasswordState::Known>(&state.value)) {
        row.look = hasPassword(known->password) ? PasswordRow::Look::set : PasswordRow::Look::notSet;
        row.title = hasPassword(known->password) ? passwordRequired : noPassword;
    } else if (const auto* why = std::get_if<StoredPassword::Unreadable>(&state.value)) {
        row.look = PasswordRow::Look::problem;
        row.title = MacSharingAtLogin::passwordMessage(*why);
        // Only an unreadable password offers this; a missing one is shown as not set.
        row.offersEnterAgain = true;
    } else {
        row.look = PasswordRow::Look::reading;
        row.title = readingPassword;
    }
    return row;
}

// A failed removal does not consult earlierStillSaved, since its sentence already says the old
// password comes back. A failed save and a refusal mention the earlier password only when that
// flag is set.
std::string message(const MacSavedPasswordFailure& failure) {
    const std::string earlierUsed =
        " The password saved before will be used again when Quenmire Server next starts.";
    if (const auto* status = std::get_if<PasswordStoreError::Status>(&failure.error.value)) {
        const std::string reason = MacSharingAtLogin::keyringReason(status->status);
        if (failure.change == MacSavedPasswordFailure::Change::remove) {
            return "Couldn\u2019t remove the saved password: " + reason +
                   ", so it will be used again when Quenmire Server next starts.";
        }
        return "Couldn\u2019t keep it: " + reason + ", so it applies only until Quenmire Server quits" +
               (failure.earlierStillSaved
                    ? ", and the password saved before will be used again when Quenmire Server next starts."
                    : ".");
    }
    // An error that is not a Status has to be a Refused here; std::get throws for anything else.
    const auto& refused = std::get<PasswordStoreError::Refused>(failure.error.value);
    return refusalSentence(refused.problem) + (failure.earlierStillSaved ? earlierUsed : "");
}

// Returns nothing for these three problems and the shared message for the others, so the caller
// has to handle an absent text.
std::optional<std::string> resumeMessage(const Problem& problem) {
    if (std::holds_alternative<Problem::PortInUse>(problem.value) ||
        std::holds_alternative<Problem::ScreenRecordingNotAllowed>(problem.value) ||
        std::holds_alternative<Problem::ScreenCaptureUnavailable>(problem.value)) {
        return std::nullopt;
    }
    return MacSharingAtLogin::message(problem);
}

// A problem on show or active sharing suppresses the choices even while a resume is waiting.
bool offersResumeChoicesWhileWaiting(bool resumeWaiting, bool problemOnShow, bool sharing) {
    return resumeWaiting && !problemOnShow && !sharing;
}

// Returns nothing when the note needs no text, such as a plain success, and startAtLoginRow then
// goes on as if there were no note. The flag in Words says whether to offer the login items, which
// happens for a needed approval or a launch the user denied.
std::optional<Words> words(const StartAtLoginNote& note) {
    using MacLoginAgent::Failure;
    using MacLoginAgent::Maintenance;
    using MacLoginAgent::TurnedOff;
    using MacLoginAgent::TurnedOn;
    if (const auto* on = std::get_if<TurnedOn>(&note.value)) {
        if (const auto* why = std::get_if<MacLoginAgent::Unavailable>(&on->value)) {
            return Words{MacSharingAtLogin::message(*why), false};
        }
        if (const auto* failure = std::get_if<Failure>(&on->value)) return failureWords(*failure);
        // With Unavailable and Failure ruled out above, the value has to be Plain, or std::get
        // throws.
        if (std::get<TurnedOn::Plain>(on->value) == TurnedOn::Plain::needsApproval) {
            return Words{MacSharingAtLogin::notAllowedAtLogin, true};
        }
        return std::nullopt;
    }
    if (const auto* off = std::get_if<TurnedOff>(&note.value)) {
        if (const auto* failure = std::get_if<Failure>(&off->value)) return failureWords(*failure);
        if (std::get<TurnedOff::Plain>(off->value) == TurnedOff::Plain::atQuitOrNextLaunch) {
            return Words{MacSharingAtLogin::offFromNextLogin, false};
        }
        return std::nullopt;
    }
    if (const auto* check = std::get_if<Maintenance>(&note.value)) {
        // Maintenance holds this reason directly, so it is wrapped as an Unavailable again to get
        // the same text as a failed turning on.
        if (const auto* where = std::get_if<MacLoginAgent::Unavailable::NotInApplications>(&check->value)) {
            return Words{
                MacSharingAtLogin::message(MacLoginAgent::Unavailable::notInApplications(where->location)),
                false};
        }
        if (std::get<Maintenance::Plain>(check->value) == Maintenance::Plain::needsApproval) {
            return Words{MacSharingAtLogin::notAllowedAtLogin, true};
        }
        return std::nullopt;
    }
    if (std::holds_alternative<StartAtLoginNote::AgentCannotStart>(note.value))
        return Words{agentCannotStart, false};
    return Words{agentDidNotTakeOver, false};
}

// Sources are tried in order of precedence: a pending approval, then a note with something to say,
// then the saved choice, then the agent role, and last the blocker. The first that applies decides
// the whole row.
StartAtLoginRow startAtLoginRow(MacSharingAtLogin::Role role, const MacSharingAtLogin::Saved& saved,
                                const std::optional<MacLoginAgent::Status>& status, bool passwordSaved,
                                bool passwordInUseSaved, MacLoginAgent::Location location,
                                const std::optional<StartAtLoginNote>& note,
                                const MacSharingAtLogin::Choices& choices) {
    using Known = MacLoginAgent::Status::Known;
    const auto blocker = MacLoginAgent::unavailable(passwordSaved, passwordInUseSaved, location, choices);
    // An absent status matches nothing, so an unknown status neither asks for approval nor hides a
    // note.
    auto statusIs = [&](Known known) { return status && status->is(known); };

    // Comes before the note, because an older note would otherwise cover the approval that is
    // still needed.
    if (saved.startAtLogin && statusIs(Known::requiresApproval)) {
        return {true, true, MacSharingAtLogin::notAllowedAtLogin, true};
    }
    // A blocker only prevents turning it on. With startAtLogin saved, or in the agent, the switch
    // stays usable, so a missing password cannot trap the user with it on.
    const bool canChange = saved.startAtLogin || role == MacSharingAtLogin::Role::agent || !blocker;
    if (note) {
        // A note that points to the login items is out of date once the status is enabled. A
        // needsApproval note, for example, is then skipped and the row follows the saved choice.
        if (auto noted = words(*note); noted && !(statusIs(Known::enabled) && noted->offersLoginItems)) {
            return {saved.startAtLogin, canChange, noted->text, noted->offersLoginItems};
        }
    }
    if (saved.startAtLogin) {
        std::optional<std::string> reminder;
        // The row stays on and changeable; the missing password only adds a reminder, and only
        // where the choices require one.
        if (choices.startAtLoginNeedsPassword && !passwordSaved) {
            reminder = MacSharingAtLogin::message(MacLoginAgent::Unavailable::needsPassword());
        }
        return {true, true, reminder, false};
    }
    // The agent is running although start at login is off, so the text says when that takes
    // effect, and a blocker is not mentioned.
    if (role == MacSharingAtLogin::Role::agent)
        return {false, true, MacSharingAtLogin::offFromNextLogin, false};
    std::optional<std::string> why;
    if (blocker) why = MacSharingAtLogin::message(*blocker);
    // The blocker both disables the switch and supplies the reason; without one the row is off,
    // changeable and has no text.
    return {false, !blocker, why, false};
}

} // namespace RemoteFramebufferServer::MacServerPanel
