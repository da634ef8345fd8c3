/*
 * Turns the state of sharing, the saved password and start at login into what the panel does and
 * says. Nothing is kept between calls: the state arrives as arguments, and the answer is a value.
 * The larger functions are ladders of checks where the first match wins, so the order of the
 * branches is part of the behaviour. passwordRow takes its detail from message or keptWords, and
 * startAtLoginRow takes a note's text from words, then falls back on its own sentences when words
 * has nothing to say.
 */
#include "tray/PanelDecisions.h"

#include "password/KeyringAnswer.h"
#include "support/LogDescription.h"

namespace quenmire::tray::PanelDecisions {

using password::PasswordChange;
using password::PasswordPlace;
using password::PasswordStoreError;
using password::SavedPasswordFailure;
using password::SavedPasswordState;
using password::StoredPassword;
using support::LogDescription::nested;

namespace {

using SharingAtLogin::Problem;

// An empty string counts as no password, just like nullopt, so an empty one is never shared with
// or shown as set.
bool hasPassword(const std::optional<std::string>& password) {
    return password && !password->empty();
}

std::string refusalSentence(password::ServerPasswordRule::Problem problem) {
    switch (problem) {
    case password::ServerPasswordRule::Problem::empty:
        return "Type a password first.";
    case password::ServerPasswordRule::Problem::controlCharacter:
        return "A password can\u2019t contain tabs, line breaks or other control characters.";
    case password::ServerPasswordRule::Problem::notUTF8:
        return "That password can\u2019t be used.";
    case password::ServerPasswordRule::Problem::tooLong:
        return "That password is too long: it can be at most " +
               std::to_string(password::ServerPasswordRule::maximumBytes) + " bytes.";
    }
    // Reached only by a value outside the cases above; without it the function would end without
    // returning a string.
    return "That password can\u2019t be used.";
}

// The false flag keeps a failure on the row even when the entry's status is enabled, since
// startAtLoginRow then drops only words flagged true.
Words failureWords(const StartAtLogin::Failure& failure) {
    return {SharingAtLogin::messageForFailure(failure), false};
}

} // namespace

std::string SwitchPress::description() const {
    // Share has to be ruled out first: std::get<Plain> throws when the variant holds anything
    // else.
    if (std::holds_alternative<Share>(value))
        return "share(password: " + std::string(support::LogDescription::hidden) + ")";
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
    using support::LogDescription::nested;
    if (const auto* on = std::get_if<StartAtLogin::TurnedOn>(&value)) {
        return "turnedOn(" + nested("tray.StartAtLogin.TurnedOn", on->description()) + ")";
    }
    if (const auto* off = std::get_if<StartAtLogin::TurnedOff>(&value)) {
        return "turnedOff(" + nested("tray.StartAtLogin.TurnedOff", off->description()) + ")";
    }
    if (const auto* check = std::get_if<StartAtLogin::Maintenance>(&value)) {
        return "launchCheck(" + nested("tray.StartAtLogin.Maintenance", check->description()) + ")";
    }
    if (std::holds_alternative<AgentCannotStart>(value)) return "agentCannotStart";
    // AgentDidNotTakeOver is the one alternative left here. A new alternative in the variant would
    // also be described this way until it gets a branch of its own.
    return "agentDidNotTakeOver";
}

std::string guideNotOpened(const std::string& path, const std::string& why) {
    // The path last, whole, with nothing after it that could be taken for
    // part of it.
    return "Couldn\u2019t open the guide (" + why + "). Open this file in a browser: " + path;
}

SwitchPress switchPressed(bool sharing, bool starting, const SavedPasswordState& password, bool readUnderWay,
                          bool runBegan) {
    // Sharing is tested before the busy checks, so a press can stop sharing even while a password
    // read is under way.
    if (sharing) return SwitchPress::stop();
    if (starting || readUnderWay) return SwitchPress::nothing();
    if (const auto* known = std::get_if<SavedPasswordState::Known>(&password.value)) {
        // Until the run has begun, even a known, usable password does not start sharing directly.
        // With "abc" known, runBegan false gives decideLaunchAgain and true gives share("abc");
        // with "" known, true gives needsPassword.
        if (!runBegan) return SwitchPress::decideLaunchAgain();
        return hasPassword(known->password) ? SwitchPress::share(*known->password)
                                            : SwitchPress::needsPassword();
    }
    // An unreadable password is kept apart from a missing one: the press leads to another read
    // instead of asking for a new password.
    if (std::holds_alternative<StoredPassword::Unreadable>(password.value)) {
        return runBegan ? SwitchPress::readAgainFirst() : SwitchPress::decideLaunchAgain();
    }
    return SwitchPress::nothing();
}

PasswordRow passwordRow(const SavedPasswordState& state,
                        const std::optional<SavedPasswordFailure>& lastFailure,
                        std::optional<PasswordChange> underWay, const std::optional<PasswordPlace>& keptIn) {
    PasswordRow row;
    // A write under way returns early, so an older failure or storage place stays hidden until the
    // write is over.
    if (underWay) {
        row.look = PasswordRow::Look::writing;
        row.title = *underWay == PasswordChange::save ? savingPassword : removingPassword;
        row.detail = keyringMayAsk;
        return row;
    }
    // Set ahead of the look, so the detail goes with whichever state follows, an unreadable
    // password included. A failure hides where the last save went, and keptWords may itself give
    // nothing.
    if (lastFailure)
        row.detail = message(*lastFailure);
    else if (keptIn)
        row.detail = keptWords(*keptIn);
    if (const auto* known = std::get_if<SavedPasswordState::Known>(&state.value)) {
        row.look = hasPassword(known->password) ? PasswordRow::Look::set : PasswordRow::Look::notSet;
        row.title = hasPassword(known->password) ? passwordRequired : noPassword;
    } else if (const auto* why = std::get_if<StoredPassword::Unreadable>(&state.value)) {
        row.look = PasswordRow::Look::problem;
        row.title = SharingAtLogin::passwordMessage(*why);
        row.offersEnterAgain = true;
    } else {
        row.look = PasswordRow::Look::reading;
        row.title = readingPassword;
    }
    return row;
}

std::optional<std::string> keptWords(const PasswordPlace& place) {
    // Both places are tested together first, because either single test below would also match and
    // name only one of them.
    if (place.keyring && place.file)
        return "Kept in the keyring, and in " + *place.file + " for quenmire-server.";
    if (place.keyring) return "Kept in the keyring.";
    if (place.file)
        return "No keyring can keep it, so it\u2019s kept in " + *place.file + ", which only you can read.";
    return std::nullopt;
}

PanelHold panelHold(bool editingPassword, bool passwordWriteUnderWay) {
    // Typing outranks a write: with both true the panel stays above other windows.
    if (editingPassword) return PanelHold::typing;
    return passwordWriteUnderWay ? PanelHold::waiting : PanelHold::glance;
}

std::string message(const SavedPasswordFailure& failure) {
    // Starts with a space because it is appended to a complete refusal sentence.
    const std::string earlierUsed =
        " The password saved before will be used again when Quenmire Server next starts.";
    if (const auto* status = std::get_if<PasswordStoreError::Status>(&failure.error.value)) {
        const std::string reason = password::reason(status->status);
        // A failed removal returns before earlierStillSaved is looked at; its sentence already
        // says the saved password will be used again.
        if (failure.change == SavedPasswordFailure::Change::remove) {
            return "Couldn\u2019t remove the saved password: " + reason +
                   ", so it will be used again when Quenmire Server next starts.";
        }
        // The sentence is left open until the last piece: with earlierStillSaved it runs on with a
        // comma and a second clause, otherwise it ends in a full stop.
        return "Couldn\u2019t keep it: " + reason + ", so it applies only until Quenmire Server quits" +
               (failure.earlierStillSaved
                    ? ", and the password saved before will be used again when Quenmire Server next starts."
                    : ".");
    }
    const auto& refused = std::get<PasswordStoreError::Refused>(failure.error.value);
    return refusalSentence(refused.problem) + (failure.earlierStillSaved ? earlierUsed : "");
}

std::optional<std::string> resumeMessage(const Problem& problem) {
    using Failure = sharing::SharingHostFailure;
    // These problems give no sentence here, so a caller must not read nullopt as the absence of a
    // problem.
    if (problem.startFailedWith<Failure::PortInUse>() ||
        std::holds_alternative<Problem::ScreenUnreadable>(problem.value) ||
        problem.startFailedWith<Failure::ScreenCaptureUnavailable>() ||
        problem.startFailedWith<Failure::CaptureStopped>()) {
        return std::nullopt;
    }
    return SharingAtLogin::message(problem);
}

bool offersResumeChoicesWhileWaiting(bool resumeWaiting, bool problemOnShow, bool sharing) {
    return resumeWaiting && !problemOnShow && !sharing;
}

std::optional<Words> words(const StartAtLoginNote& note) {
    using StartAtLogin::Failure;
    using StartAtLogin::Maintenance;
    using StartAtLogin::TurnedOff;
    using StartAtLogin::TurnedOn;
    // Of the outcomes of turning on, only an unavailable reason or a failure has words; for the
    // rest nullopt lets startAtLoginRow go on to its own reminder.
    if (const auto* on = std::get_if<TurnedOn>(&note.value)) {
        if (const auto* why = std::get_if<StartAtLogin::Unavailable>(&on->value)) {
            // Over once the save lands: while it lasts, the row says so
            // from the password's own state.
            if (why->value == StartAtLogin::Unavailable::Reason::passwordBeingSaved) return std::nullopt;
            return Words{SharingAtLogin::message(*why), false};
        }
        if (const auto* failure = std::get_if<Failure>(&on->value)) return failureWords(*failure);
        return std::nullopt;
    }
    if (const auto* off = std::get_if<TurnedOff>(&note.value)) {
        if (const auto* failure = std::get_if<Failure>(&off->value)) return failureWords(*failure);
        // Failure is ruled out above, as std::get would throw if the variant did not hold Plain.
        if (std::get<TurnedOff::Plain>(off->value) == TurnedOff::Plain::atQuitOrNextLaunch) {
            return Words{SharingAtLogin::offFromNextLogin, false};
        }
        return std::nullopt;
    }
    if (const auto* check = std::get_if<Maintenance>(&note.value)) {
        if (check->value == Maintenance::Plain::askToSwitchOn) {
            // The true flag ties these words to the desktop's setting, so startAtLoginRow can drop
            // them once the status is enabled.
            return Words{SharingAtLogin::notAllowedAtLogin, true};
        }
        return std::nullopt;
    }
    if (std::holds_alternative<StartAtLoginNote::AgentCannotStart>(note.value))
        return Words{agentCannotStart, false};
    return Words{agentDidNotTakeOver, false};
}

StartAtLoginRow startAtLoginRow(SharingAtLogin::Role role, const SharingAtLogin::Saved& saved,
                                const std::optional<StartAtLogin::Status>& status, bool passwordSaved,
                                bool passwordInUseSaved, const std::optional<StartAtLoginNote>& note,
                                const SharingAtLogin::Choices& choices, bool passwordBeingSaved,
                                const std::optional<PasswordPlace>& savedIn) {
    using StartAtLogin::Status;
    const auto blocker =
        StartAtLogin::unavailable(passwordSaved, passwordInUseSaved, choices, passwordBeingSaved, savedIn);

    // Comes before the note, so whatever the last outcome was, a switched-off entry is what the
    // row reports. An empty status compares unequal and falls through.
    if (saved.startAtLogin && status == Status::switchedOff()) {
        return {true, true, SharingAtLogin::notAllowedAtLogin, true};
    }
    // A blocker only stands in the way of turning on outside the agent role. With a blocker set, a
    // saved "on" can still be turned off, while a saved "off" in another role is locked.
    const bool canChange = saved.startAtLogin || role == SharingAtLogin::Role::agent || !blocker;
    if (note) {
        if (auto noted = words(*note);
            noted && !(status == Status::enabled() && noted->switchedOffInDesktop)) {
            return {saved.startAtLogin, canChange, noted->text, noted->switchedOffInDesktop};
        }
    }
    if (saved.startAtLogin) {
        std::optional<std::string> reminder;
        // Start at login stays on and changeable without a saved password; the row only adds the
        // reminder. Other blockers are not mentioned while it is on.
        if (choices.startAtLoginNeedsPassword && !passwordSaved) {
            reminder = SharingAtLogin::message(StartAtLogin::Unavailable::needsPassword());
        }
        return {true, true, reminder, false};
    }
    // The agent's row stays changeable whatever the blocker, matching canChange above.
    if (role == SharingAtLogin::Role::agent) return {false, true, SharingAtLogin::offFromNextLogin, false};
    std::optional<std::string> why;
    // The same blocker disables the switch and supplies the reason shown beside it, so a locked
    // row is not left unexplained.
    if (blocker) why = SharingAtLogin::message(*blocker);
    return {false, !blocker, why, false};
}

} // namespace quenmire::tray::PanelDecisions
