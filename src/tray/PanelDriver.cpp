#include "tray/PanelDriver.h"

#include "password/SavedPassword.h"
#include "tray/AppLog.h"
#include "tray/ControllerLoop.h"
#include "tray/DesktopOpener.h"
#include "tray/GuidePage.h"
#include "tray/LazySavedPassword.h"
#include "tray/PanelDecisions.h"
#include "tray/ServerState.h"
#include "tray/StatusItemView.h"

#include <filesystem>

namespace quenmire::tray {

namespace {

// How often the open panel reads the permissions and the address anew.
constexpr double openPanelRefresh = 2.0;

} // namespace

PanelDriver::PanelDriver(const ControllerLoop& loop, AppLog& log, ServerState& state,
                         LazySavedPassword& password, Guide guide, std::function<void()> beforeShow)
    : loop_(loop), log_(log), state_(state), password_(password), guide_(std::move(guide)),
      beforeShow_(std::move(beforeShow)) {}

PanelDriver::~PanelDriver() = default;

void PanelDriver::makeItem(const MakeStatusItem& make, StatusItemWiring wiring) {
    if (make && !item_) item_ = make(std::move(wiring));
}

bool PanelDriver::isShown() const {
    return item_ && item_->isPanelShown();
}

bool PanelDriver::trayOffered() const {
    return item_ && item_->trayOffered();
}

void PanelDriver::updateIcon() {
    if (item_) item_->updateIcon();
}

void PanelDriver::toggle() {
    if (!item_) return;
    if (item_->isPanelShown())
        item_->hidePanel();
    else
        show();
}

void PanelDriver::show(const StartupIdentity& asked) {
    if (!item_) return;
    if (item_->isPanelShown()) {
        // Shown but out of the person's reach (made an icon, or beneath
        // other windows): asked for, it comes back in front of them. Made
        // active, it is refreshed as any panel a person turns to.
        if (!item_->isPanelActive()) item_->showPanel(asked);
        return;
    }
    state_.refreshPermissions();
    state_.refreshAddress();
    // The saved password is read when the panel first shows it.
    password_->readIfNeeded();
    if (beforeShow_) beforeShow_();
    updateIcon();
    item_->showPanel(asked);
    keepOpenPanelFresh();
}

void PanelDriver::keepOpenPanelFresh() {
    const int round = ++refreshRounds_;
    loop_.after(openPanelRefresh, [this, round] { refreshOpenPanel(round); });
}

void PanelDriver::refreshOpenPanel(int round) {
    if (round != refreshRounds_ || !item_ || !item_->isPanelShown()) return;
    // Left open while the person works elsewhere (where no tray holds the
    // item, the panel is a window that may stay open all day), it costs
    // nothing until they come back to it.
    if (!item_->isPanelActive()) return;
    state_.refreshPermissions();
    state_.refreshAddress();
    updateIcon();
    loop_.after(openPanelRefresh, [this, round] { refreshOpenPanel(round); });
}

void PanelDriver::closed() {
    ++refreshRounds_;
    editingPassword_ = false;
    hold();
}

void PanelDriver::activated() {
    if (!item_) return;
    state_.refreshPermissions();
    if (item_->isPanelShown()) {
        // What the person comes back to is fresh at once, and kept so.
        state_.refreshAddress();
        keepOpenPanelFresh();
    }
    updateIcon();
}

void PanelDriver::setEditingPassword(bool editing) {
    editingPassword_ = editing;
    hold();
}

void PanelDriver::hold() {
    if (item_) item_->setPanelHold(PanelDecisions::panelHold(editingPassword_, password_->writeUnderWay()));
}

bool PanelDriver::hasGuide() const {
    std::error_code error;
    return guide_.folder && std::filesystem::is_regular_file(GuidePage::path(*guide_.folder), error);
}

void PanelDriver::openGuide() {
    if (hasGuide()) {
        state_.setGuideProblem(std::nullopt);
        const std::string path = GuidePage::path(*guide_.folder);
        // The opener answers on a thread of its own, maybe after the
        // controller is gone: the loop is copied, and the work it runs only
        // runs while the controller lives.
        guide_.opener->open(GuidePage::fileAddress(path), [loop = loop_, this, path](const std::string& why) {
            loop.post(
                [this, path, why] { state_.setGuideProblem(PanelDecisions::guideNotOpened(path, why)); });
        });
        return;
    }
    log_.write("no guide to open: " + GuidePage::fileName() + " is not in " +
               guide_.folder.value_or("a documentation folder beside this program"));
}

} // namespace quenmire::tray
