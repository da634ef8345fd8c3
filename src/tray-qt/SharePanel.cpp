#include "tray-qt/SharePanel.h"

#include "tray-qt/FooterRow.h"
#include "tray-qt/HeroCard.h"
#include "tray-qt/IdentityRow.h"
#include "tray-qt/PanelParts.h"
#include "tray-qt/PanelWindow.h"
#include "tray-qt/PermissionSection.h"
#include "tray-qt/Reveal.h"
#include "tray-qt/StartAtLoginRow.h"
#include "tray-qt/TrustRow.h"
#include "tray-qt/UpdatesRow.h"

#include <QVBoxLayout>

#include <utility>

namespace quenmire::tray_qt {

using tray::DisplayPreferences;
using tray::PanelActions;
using tray::ServerState;

namespace {
constexpr int footerReach = 6;
}

SharePanel::SharePanel(const ServerState& state, const PanelActions& actions,
                       std::shared_ptr<const DisplayPreferences> display, const PanelLook& look,
                       const std::string& versionLine, support::Clock clock, QWidget* parent)
    : QWidget(parent), state_(state), display_(std::move(display)) {
    setFont(look.base);
    setPalette(look.palette);
    setAutoFillBackground(true);

    auto* stack = new QVBoxLayout(this);
    // The footer's links reach 6 points further out than the other rows, so
    // that their highlight surrounds their text, which lines up with the
    // rows above; the other rows are set in by as much.
    stack->setContentsMargins(16 - footerReach, 16, 16 - footerReach, 16);
    stack->setSpacing(14);
    auto inset = [stack](QWidget* row) {
        auto* box = new QWidget;
        auto* holder = new QVBoxLayout(box);
        holder->setContentsMargins(footerReach, 0, footerReach, 0);
        holder->addWidget(row);
        stack->addWidget(box);
    };
    hero_ = new HeroCard(look, actions, std::move(clock));
    inset(hero_);
    identity_ = new IdentityRow(look);
    inset(identity_);
    trust_ = new TrustRow(look, actions);
    trust_->setOnReshape([this] { fit(); });
    inset(trust_);
    startAtLogin_ = new StartAtLoginRow(look, actions);
    inset(startAtLogin_);
    updates_ = new UpdatesRow(look, actions);
    inset(updates_);
    updates_->noticeReveal()->setOnStep([this] { fit(); });
    // The divider above the section comes and goes with it.
    auto* troubles = new QWidget;
    auto* troublesStack = new QVBoxLayout(troubles);
    troublesStack->setContentsMargins(footerReach, 0, footerReach, 0);
    troublesStack->setSpacing(stack->spacing());
    troublesStack->addWidget(PanelParts::divider(look));
    permissions_ = new PermissionSection(look, actions);
    troublesStack->addWidget(permissions_);
    permissionsReveal_ = new Reveal(troubles);
    permissionsReveal_->setOnStep([this] { fit(); });
    stack->addWidget(permissionsReveal_);
    inset(PanelParts::divider(look));
    footer_ = new FooterRow(look, actions, versionLine);
    stack->addWidget(footer_);

    observer_ = state_.observe([this] { redraw(); });
    redraw();
}

SharePanel::~SharePanel() {
    state_.stopObserving(observer_);
}

void SharePanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A window that only changes its kind shows the panel again at once,
    // with the password being typed still in it.
    if (const auto* holder = dynamic_cast<const PanelWindow*>(window()); holder && holder->isChangingKind())
        return;
    trust_->closeEditor();
}

void SharePanel::redraw() {
    const bool reduceMotion = display_ && display_->reduceMotion();
    const bool moves = !reduceMotion && isVisible();
    hero_->redraw(state_, reduceMotion);
    identity_->redraw(state_);
    trust_->redraw(state_, reduceMotion);
    startAtLogin_->redraw(state_);
    updates_->redraw(state_, moves);
    footer_->redraw(state_);
    const bool troubled = !state_.permissionsHealthy();
    // A section on its way out keeps the rows it had.
    if (troubled) permissions_->redraw(state_);
    permissionsReveal_->setShown(troubled, moves);
    fit();
}

void SharePanel::fit() {
    // As tall as the content at the fixed width: wrapped texts need their
    // height for that width, which a size hint alone does not give. The
    // layouts and their items keep the sizes they worked out before until
    // told to forget them, which otherwise happens only later, in the event
    // loop.
    for (QWidget* part : findChildren<QWidget*>())
        part->updateGeometry();
    for (QLayout* inner : findChildren<QLayout*>())
        inner->invalidate();
    setFixedSize(panelWidth, layout()->totalHeightForWidth(panelWidth));
}

} // namespace quenmire::tray_qt
