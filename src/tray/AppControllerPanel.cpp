#include "tray/AppController.h"

#include "password/SavedPassword.h"
#include "tray/ServerState.h"
#include "tray/StatusItemView.h"

namespace quenmire::tray {

namespace {

// How often the open panel reads the permissions and the address anew.
constexpr double openPanelRefresh = 2.0;

} // namespace

PanelActions AppController::panelActions() {
    PanelActions actions;
    actions.toggleSharing = whileAlive([](AppController& self) { self.toggleSharing(); });
    actions.tryAgain = whileAlive([](AppController& self) { self.tryAgain(); });
    actions.stopTrying = whileAlive([](AppController& self) { self.stopTrying(); });
    actions.setPassword = [weak = weak_from_this()](std::optional<std::string> password) {
        if (auto self = weak.lock()) self->setPassword(password);
    };
    actions.setStartAtLogin = [weak = weak_from_this()](bool on) {
        if (auto self = weak.lock()) self->setStartAtLogin(on);
    };
    actions.setEditingPassword = [weak = weak_from_this()](bool editing) {
        if (auto self = weak.lock()) self->setEditingPassword(editing);
    };
    actions.setCheckForUpdates = [weak = weak_from_this()](bool on) {
        if (auto self = weak.lock()) self->setCheckForUpdates(on);
    };
    actions.openDownload = whileAlive([](AppController& self) { self.openDownload(); });
    // The guide link is offered only where there is a guide to open.
    if (hasGuide()) actions.openGuide = whileAlive([](AppController& self) { self.openGuide(); });
    actions.quit = whileAlive([](AppController& self) { self.end(Ending::quit); });
    return actions;
}

void AppController::updateIcon() {
    if (statusItem_) statusItem_->updateIcon();
}

void AppController::togglePanel() {
    if (!statusItem_) return;
    if (statusItem_->isPanelShown())
        statusItem_->hidePanel();
    else
        showPanel();
}

void AppController::showPanel() {
    if (!statusItem_ || statusItem_->isPanelShown()) return;
    state_->refreshPermissions();
    state_->refreshAddress();
    // The saved password is read when the panel first shows it.
    password().readIfNeeded();
    refreshStartAtLogin(true);
    if (!state_->sharing() && !state_->starting()) refreshName();
    updateIcon();
    statusItem_->showPanel();
    keepOpenPanelFresh();
}

void AppController::keepOpenPanelFresh() {
    const int round = ++refreshRounds_;
    after(openPanelRefresh, [round](AppController& self) { self.refreshOpenPanel(round); });
}

void AppController::refreshOpenPanel(int round) {
    if (round != refreshRounds_ || !statusItem_ || !statusItem_->isPanelShown()) return;
    // Left open while the person works elsewhere (where no tray holds the
    // item, the panel is a window that may stay open all day), it costs
    // nothing until they come back to it.
    if (!statusItem_->isPanelActive()) return;
    state_->refreshPermissions();
    state_->refreshAddress();
    updateIcon();
    after(openPanelRefresh, [round](AppController& self) { self.refreshOpenPanel(round); });
}

void AppController::panelClosed() {
    ++refreshRounds_;
    editingPassword_ = false;
    holdPanel();
}

void AppController::panelActivated() {
    if (!statusItem_) return;
    state_->refreshPermissions();
    if (statusItem_->isPanelShown()) {
        // What the person comes back to is fresh at once, and kept so.
        state_->refreshAddress();
        keepOpenPanelFresh();
    }
    updateIcon();
}

void AppController::showPanelAsked() {
    if (!ending_) showPanel();
}

void AppController::setEditingPassword(bool editing) {
    editingPassword_ = editing;
    holdPanel();
}

void AppController::holdPanel() {
    if (statusItem_)
        statusItem_->setPanelHold(PanelDecisions::panelHold(editingPassword_, password().writeUnderWay()));
}

} // namespace quenmire::tray
