/*
 * Stores what the panel and the tray item show and works out the rest from it. Setters change one
 * field and then call notify(), while the derived members combine the fields anew on each call and
 * build on one another: icon() and permissionsHealthy() use the shows... members, heroDisabled()
 * uses hero() and the password row. While sharing is on, resume and listener trouble is not shown,
 * though the fields keep it.
 */
#include "tray/ServerState.h"

#include <vector>

namespace quenmire::tray {

using sharing::PermissionCheck;

using tray::PanelDecisions::PasswordRow;

std::string ServerState::ListenerProblem::description() const {
    struct Name {
        std::string operator()(const PortInUse& p) const {
            return "portInUse(" + std::to_string(p.port) + ")";
        }
        std::string operator()(const Failed&) const { return "failed"; }
        std::string operator()(const Stopped&) const { return "stopped"; }
    };
    return std::visit(Name{}, value);
}

ServerState::ServerState(std::shared_ptr<PermissionCheck> permissions, AddressSource addresses)
    : permissions_(std::move(permissions)), addresses_(std::move(addresses)) {}

ServerState::ObserverId ServerState::observe(Observer observer) const {
    ObserverId id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void ServerState::stopObserving(ObserverId id) const {
    observers_.erase(id);
}

void ServerState::notify() {
    // A copy, so that an observer may add or remove observers.
    std::vector<Observer> now;
    now.reserve(observers_.size());
    for (const auto& [id, observer] : observers_)
        now.push_back(observer);
    // An observer removed during this round may still be called from the copy, and one added waits
    // for the next change.
    for (const auto& observer : now)
        observer();
}

// Each setter notifies, so observers run two or three times here and may see the screen readable
// while captureBlocked is still set. A screen that cannot be read leaves captureBlocked as it was.
void ServerState::refreshPermissions() {
    setCanReadScreen(permissions_->canReadScreen());
    setCanInjectInput(permissions_->canInjectInput());
    if (canReadScreen_) setCaptureBlocked(false);
}

void ServerState::refreshAddress() {
    auto candidate = Address::choose(addresses_(), Address::listenerTakesIPv6);
    if (candidate == address_) return;
    setAddress(std::move(candidate));
}

PasswordRow ServerState::passwordRow() const {
    return tray::PanelDecisions::passwordRow(password_, passwordFailure_, passwordChangeUnderWay_,
                                             passwordKeptIn_);
}

PasswordRow::Look ServerState::passwordLook() const {
    return passwordRow().look;
}

// A read under way counts even when a password is already known.
bool ServerState::awaitingPassword() const {
    return std::holds_alternative<Password::NotRead>(password_.value) ||
           std::holds_alternative<Password::Reading>(password_.value) || passwordReadUnderWay_;
}

// A password that was read but found absent, or that is empty, counts as not set.
bool ServerState::passwordIsSet() const {
    const auto* known = std::get_if<Password::Known>(&password_.value);
    return known && known->password && !known->password->empty();
}

bool ServerState::showsResumeProblem() const {
    return resumeProblem_.has_value() && !sharing_;
}

bool ServerState::showsResumePending() const {
    return resumeWaiting_ && !showsResumeProblem() && !sharing_;
}

bool ServerState::showsListenerWarning() const {
    return listenerProblem_.has_value() && !sharing_ && !starting_;
}

// Missing input permission counts only while sharing: with sharing off and canInjectInput_ false,
// the result can still be true.
bool ServerState::permissionsHealthy() const {
    return !captureBlocked_ && (!sharing_ || canInjectInput_) && localNetworkOK_ && !showsListenerWarning() &&
           !showsResumeProblem() && !showsResumePending();
}

// Sharing wins over a blocked capture here, whereas icon() tests the block first: with both set,
// the card is on and the icon asks for attention.
ServerState::Hero ServerState::hero() const {
    if (sharing_) return Hero::on;
    if (captureBlocked_) return Hero::blocked;
    return Hero::off;
}

// The order decides: a blocked card is disabled, and a running share keeps it enabled whatever the
// password or resume says. With sharing off, a password that is unread, not set or being written
// disables it, as does a resume problem.
bool ServerState::heroDisabled() const {
    if (hero() == Hero::blocked) return true;
    if (sharing_) return false;
    if (awaitingPassword()) return true;
    const auto look = passwordLook();
    if (look == PasswordRow::Look::notSet || look == PasswordRow::Look::writing) return true;
    return showsResumeProblem();
}

ServerState::Icon ServerState::icon() const {
    if (captureBlocked_ || showsListenerWarning() || showsResumeProblem()) return Icon::attention;
    if (!sharing_) return Icon::off;
    if (viewerCount_ > 0) return Icon::viewers;
    return Icon::sharing;
}

// The first match wins: resume problem, then blocked capture, then listener. With port 5900 in
// use, the label is the one for a resume that failed to start on port 5900.
std::string ServerState::attentionLabel() const {
    if (showsResumeProblem()) return SharingAtLogin::attentionLabel(*resumeProblem_);
    if (captureBlocked_) return "Screen sharing needs permission";
    if (!listenerProblem_) return "Screen sharing needs attention";
    // The port and the failure before a share read as the resume's problems do.
    struct Label {
        std::string operator()(const ListenerProblem::PortInUse& p) const {
            return SharingAtLogin::attentionLabel(
                ResumeProblem::startFailed(sharing::SharingHostFailure::portInUse(p.port)));
        }
        std::string operator()(const ListenerProblem::Failed&) const {
            return SharingAtLogin::attentionLabel(
                ResumeProblem::startFailed(sharing::SharingHostFailure::listenerFailed("")));
        }
        std::string operator()(const ListenerProblem::Stopped&) const {
            return "Screen sharing stopped: it can\u2019t listen for viewers";
        }
    };
    return std::visit(Label{}, listenerProblem_->value);
}

std::string description(ServerState::Hero hero) {
    switch (hero) {
    case ServerState::Hero::off:
        return "off";
    case ServerState::Hero::on:
        return "on";
    case ServerState::Hero::blocked:
        return "blocked";
    }
    return "unknown";
}

std::string description(ServerState::Icon icon) {
    switch (icon) {
    case ServerState::Icon::off:
        return "off";
    case ServerState::Icon::sharing:
        return "sharing";
    case ServerState::Icon::viewers:
        return "viewers";
    case ServerState::Icon::attention:
        return "attention";
    }
    return "unknown";
}

} // namespace quenmire::tray
