/*
 * Turns a ServerState into the words, symbols, tones and offered buttons of the share panel. Each
 * function reads the state afresh and returns a plain value, so they may be called in any order
 * and nothing is kept between calls. heroFace builds the main card with the help of presence while
 * it is on and offLine while it is off; the other functions fill the rows around it. Where several
 * conditions hold at once, the order of the tests decides what is shown.
 */
#include "tray/SharePanelContent.h"

#include "network/ServerAddressText.h"
#include "support/ServerVersion.h"
#include "update-check/UpdateChecker.h"

#include <algorithm>
#include <variant>

namespace quenmire::tray::SharePanelContent {

namespace Panel = quenmire::tray::PanelDecisions;
using Look = Panel::PasswordRow::Look;
using Problem = ServerState::ResumeProblem;

namespace {

// False when there is no problem at all; the optional is tested first so that it is not
// dereferenced while empty.
template <typename Case> bool resumeProblemIs(const ServerState& state) {
    return state.resumeProblem() && std::holds_alternative<Case>(state.resumeProblem()->value);
}

template <typename Case> bool listenerProblemIs(const ServerState& state) {
    return state.listenerProblem() && std::holds_alternative<Case>(state.listenerProblem()->value);
}

} // namespace

// The first match wins, so a start under way hides an older problem, and a resume problem hides a
// listener warning. The missing password comes last, as it matters only when nothing else explains
// why sharing is off.
std::string offLine(const ServerState& state) {
    if (state.starting() || state.preparingStart()) return "Starting\u2026";
    // Another running copy is no failed start, so the card just says "Off"; permissionRows still
    // gives the resume problem's message when it lists rows.
    if (state.showsResumeProblem())
        return resumeProblemIs<Problem::AnotherCopyRunning>(state) ? "Off" : "Couldn\u2019t start";
    if (state.awaitingPassword()) return Panel::readingPassword;
    if (state.resumeWaiting()) return Panel::resumingShortly;
    if (state.showsListenerWarning())
        return listenerProblemIs<ServerState::ListenerProblem::Stopped>(state) ? "Stopped"
                                                                               : "Couldn\u2019t start";
    if (state.passwordRow().look == Look::notSet) return Panel::needsPassword;
    return "Off";
}

// Seven viewers give three dots, "+4" and "7 people are viewing"; three give three dots and no
// "+". Zero and negative counts read as no one.
Presence presence(int viewerCount) {
    if (viewerCount <= 0) return {0, std::nullopt, "No one is connected yet"};
    Presence shown;
    shown.dots = std::min(viewerCount, 3);
    if (viewerCount >= 4) shown.more = '+' + std::to_string(viewerCount - 3);
    shown.text =
        viewerCount == 1 ? "1 person is viewing" : std::to_string(viewerCount) + " people are viewing";
    return shown;
}

// Sets either the presence or the line, not both: the presence while on, the line while blocked or
// off. The symbol keeps the default secondary tone unless the card is on.
HeroFace heroFace(const ServerState& state) {
    HeroFace face;
    face.hero = state.hero();
    face.disabled = state.heroDisabled();
    switch (face.hero) {
    case ServerState::Hero::on:
        face.symbol = "sharing-watched";
        face.symbolTone = Tone::red;
        face.title = sharingTitle;
        face.presence = presence(state.viewerCount());
        // The same condition adds the "Viewers can watch" warning in permissionRows; change both
        // together, or the card and the rows will disagree.
        face.viewOnly = state.sharing() && !state.canInjectInput();
        break;
    case ServerState::Hero::blocked:
        face.symbol = "screen-warning";
        face.title = offTitle;
        face.line = "Needs permission";
        break;
    case ServerState::Hero::off:
        face.symbol = "screen";
        face.title = offTitle;
        face.line = offLine(state);
        break;
    }
    return face;
}

bool shouldPulse(const ServerState& state, bool reduceMotion) {
    return state.sharing() && state.viewerCount() > 0 && !reduceMotion;
}

IdentityLines identity(const ServerState& state) {
    IdentityLines lines;
    lines.heading = state.sharing() ? "Others see this computer as" : "Others would see this computer as";
    lines.serviceName = state.serviceName();
    if (state.sharing()) lines.connectLine = network::ServerAddressText::connectLine(state.address());
    return lines;
}

// An open editor withdraws the call to set a password and the offer to enter it again, but leaves
// the offer to remove it.
TrustFace trustFace(const ServerState& state, bool editorOpen) {
    TrustFace face;
    face.row = state.passwordRow();
    face.callsForAction = face.row.look == Look::notSet && !editorOpen;
    switch (face.row.look) {
    case Look::reading:
    case Look::writing:
        face.symbol = "password-busy";
        face.symbolTone = Tone::secondary;
        break;
    case Look::set:
        face.symbol = "password-set";
        face.symbolTone = Tone::secondary;
        break;
    case Look::notSet:
        face.symbol = "password-none";
        face.symbolTone = Tone::orange;
        break;
    case Look::problem:
        face.symbol = "password-problem";
        face.symbolTone = Tone::orange;
        break;
    }
    // Must come after the switch: callsForAction is true only for notSet, whose orange tone this
    // replaces with white for the button look.
    if (face.callsForAction) face.symbolTone = Tone::white;
    // Sharing without a password tints the row whatever its look, so it can be tinted while the
    // password is still being read or written.
    face.tinted = face.row.look == Look::problem || (!state.passwordIsSet() && state.sharing());
    face.chevron = editorOpen ? "expander-open" : "expander-closed";
    face.offersEnterAgain = face.row.offersEnterAgain && !editorOpen;
    // A password with a problem can be removed too, not only one that is set.
    face.offersRemove = face.row.look == Look::set || face.row.look == Look::problem;
    return face;
}

std::optional<std::string> updateLine(const ServerState& state) {
    if (!state.updateNotice()) return std::nullopt;
    return update_check::UpdateWords::available(support::ServerVersion::productName,
                                                state.updateNotice()->version);
}

// Collects at most one resume row and then the warnings in a fixed order: screen, input, network,
// listener. Several warnings can stand together, but the listener adds no more than one.
PermissionRows permissionRows(const ServerState& state) {
    PermissionRows rows;
    // The healthy test comes first and drops everything below, so a condition added here shows
    // only if permissionsHealthy is false for it.
    if (state.permissionsHealthy()) return rows;
    // A problem takes precedence over a pending resume; the pending row is present but carries no
    // message, which is how the two are told apart.
    if (state.showsResumeProblem())
        rows.resume = ResumeRowFace{Panel::resumeMessage(*state.resumeProblem())};
    else if (state.showsResumePending())
        rows.resume = ResumeRowFace{};

    // The state's own description of the capture problem is preferred, with a general sentence
    // when it has none. An empty button text goes with a null action, so the row only informs.
    if (state.captureBlocked())
        rows.warnings.push_back(
            {"error", Tone::red,
             state.captureProblem().value_or("Quenmire Server can\u2019t see your screen yet"), "", nullptr});
    if (state.sharing() && !state.canInjectInput())
        rows.warnings.push_back(
            {"warning", Tone::orange, "Viewers can watch but can\u2019t control this computer", "", nullptr});
    if (!state.localNetworkOK())
        rows.warnings.push_back({"address-hidden", Tone::orange, notVisibleWarning, "", nullptr});
    // Relies on showsListenerWarning being true only while a listener problem exists, since the
    // problem is dereferenced next. A taken port offers no button, while a stopped listener and a
    // failed start both offer toggleSharing. The general failure is left out when the resume
    // problem is itself a start that failed with ListenerFailed, so one failure is not reported
    // twice.
    if (state.showsListenerWarning()) {
        const auto& problem = state.listenerProblem()->value;
        if (const auto* taken = std::get_if<ServerState::ListenerProblem::PortInUse>(&problem))
            rows.warnings.push_back(
                {"warning", Tone::orange,
                 "Port " + std::to_string(taken->port) +
                     " is already in use \u2014 another screen-sharing server may be running. "
                     "Turn it off, then share again.",
                 "", nullptr});
        else if (std::holds_alternative<ServerState::ListenerProblem::Stopped>(problem))
            rows.warnings.push_back({"warning", Tone::orange,
                                     "Sharing stopped: this computer could no longer listen for viewers",
                                     "Share again", &PanelActions::toggleSharing});
        else if (!(state.resumeProblem() &&
                   state.resumeProblem()->startFailedWith<sharing::SharingHostFailure::ListenerFailed>()))
            rows.warnings.push_back({"warning", Tone::orange, "Couldn\u2019t start listening for viewers",
                                     "Try again", &PanelActions::toggleSharing});
    }
    return rows;
}

} // namespace quenmire::tray::SharePanelContent
