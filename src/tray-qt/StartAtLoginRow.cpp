#include "tray-qt/StartAtLoginRow.h"
#include "tray-qt/Uses.h"

#include "tray-qt/PanelParts.h"
#include "tray-qt/PanelSwitch.h"
#include "tray/StartAtLogin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenmire::tray_qt {

using TextStyle = PanelLook::TextStyle;
namespace Words = quenmire::tray::SharingAtLogin;

StartAtLoginRow::StartAtLoginRow(const PanelLook& look, const PanelActions& actions, QWidget* parent)
    : QWidget(parent), canOpenLoginItems_(static_cast<bool>(actions.openLoginItems)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    switch_ = addTitledSwitch(stack, look, Words::startAtLoginTitle, actions.setStartAtLogin);
    note_ = PanelParts::text(look.font(TextStyle::caption), look.colour(Tone::secondary), true);
    stack->addWidget(note_);
    loginItems_ = PanelParts::smallButton(Words::openLoginItems, look, PanelParts::ButtonStyle::plain);
    if (actions.openLoginItems) connect(loginItems_, &QPushButton::clicked, this, actions.openLoginItems);
    stack->addWidget(loginItems_, 0, Qt::AlignTrailing);
}

void StartAtLoginRow::redraw(const ServerState& state) {
    const auto& row = state.startAtLogin();
    switch_->setOn(row.isOn);
    switch_->setEnabled(row.canChange);
    note_->setVisible(row.note.has_value());
    PanelParts::setText(note_, row.note.value_or(""));
    loginItems_->setVisible(row.offersLoginItems && canOpenLoginItems_);
}

} // namespace quenmire::tray_qt
