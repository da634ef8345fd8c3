/*
 * Builds the share panel as one fixed-width column of rows and keeps it in step with the server's
 * state. The constructor creates and stacks the rows, then registers for state changes and draws
 * once; from then on a notification runs `redraw`, which passes the same state on to the rows that
 * show it. The destructor ends the registration, since the callback holds a bare pointer to the
 * panel.
 */
#include "QuenmireServerApp/panel/SharePanel.h"

#include "QuenmireServerApp/panel/FooterRow.h"
#include "QuenmireServerApp/panel/HeroCard.h"
#include "QuenmireServerApp/panel/IdentityRow.h"
#include "QuenmireServerApp/panel/PanelParts.h"
#include "QuenmireServerApp/panel/PermissionSection.h"
#include "QuenmireServerApp/panel/StartAtLoginRow.h"
#include "QuenmireServerApp/panel/TrustRow.h"
#include "QuenmireServerApp/panel/UpdatesRow.h"

#include <QVBoxLayout>

namespace QuenmireServerApp {

namespace {
constexpr int footerReach = 6;
}

SharePanel::SharePanel(const ServerState& state, const PanelActions& actions,
                       std::shared_ptr<const DisplayPreferences> display, const PanelLook& look,
                       const std::string& versionLine, QWidget* parent)
    : QWidget(parent), state_(state), display_(std::move(display)) {
    setFont(look.base);
    setPalette(look.palette);
    setAutoFillBackground(true);
    setFixedWidth(width);

    auto* stack = new QVBoxLayout(this);
    // The footer's links reach 6 points further out than the other rows, so
    // that their highlight surrounds their text, which lines up with the
    // rows above.
    stack->setContentsMargins(16 - footerReach, 16, 16 - footerReach, 16);
    stack->setSpacing(14);
    // The panel takes the layout's size hint as its fixed size, so its height follows when rows
    // are shown or hidden.
    stack->setSizeConstraint(QLayout::SetFixedSize);
    hero_ = new HeroCard(look, actions);
    stack->addWidget(hero_);
    identity_ = new IdentityRow(look);
    stack->addWidget(identity_);
    trust_ = new TrustRow(look, actions);
    stack->addWidget(trust_);
    startAtLogin_ = new StartAtLoginRow(look, actions);
    stack->addWidget(startAtLogin_);
    updates_ = new UpdatesRow(look, actions);
    stack->addWidget(updates_);
    permissionsDivider_ = PanelParts::divider(look);
    stack->addWidget(permissionsDivider_);
    permissions_ = new PermissionSection(look, actions);
    stack->addWidget(permissions_);
    stack->addWidget(PanelParts::divider(look));
    footer_ = new FooterRow(look, actions, versionLine);
    stack->addWidget(footer_);
    // The rows are 32 less than the panel, 16 on either side. The footer gets 12 back (2 * 6),
    // which fills the space between the side margins of 10.
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* row = stack->itemAt(i)->widget();
        const bool reaches = row == footer_;
        row->setFixedWidth(width - 32 + (reaches ? 2 * footerReach : 0));
        stack->setAlignment(row, Qt::AlignHCenter);
    }

    // Registered only now because the callback uses the row pointers set above.
    observer_ = state_.observe([this] { redraw(); });
    redraw();
}

SharePanel::~SharePanel() { state_.stopObserving(observer_); }

void SharePanel::redraw() {
    // Without display preferences, motion is not reduced.
    const bool reduceMotion = display_ && display_->reduceMotion();
    hero_->redraw(state_, reduceMotion);
    identity_->redraw(state_);
    trust_->redraw(state_);
    startAtLogin_->redraw(state_);
    updates_->redraw(state_);
    const bool troubled = !state_.permissionsHealthy();
    permissionsDivider_->setVisible(troubled);
    permissions_->setVisible(troubled);
    permissions_->redraw(state_);
}

} // namespace QuenmireServerApp
