/*
 * Stacks a titled switch over a note and hands the setStartAtLogin action to the switch when it is
 * built. redraw() then copies the row's state into both, so it has to run before they show
 * anything true.
 */
#include "tray-qt/StartAtLoginRow.h"

#include "tray-qt/PanelParts.h"
#include "tray-qt/PanelSwitch.h"
#include "tray/StartAtLogin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenmire::tray_qt {

using tray::PanelActions;
using tray::ServerState;
using tray::Tone;

using TextStyle = PanelLook::TextStyle;
namespace Words = quenmire::tray::SharingAtLogin;

StartAtLoginRow::StartAtLoginRow(const PanelLook& look, const PanelActions& actions, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    switch_ = addTitledSwitch(stack, look, Words::startAtLoginTitle, actions.setStartAtLogin);
    note_ = PanelParts::text(look.font(TextStyle::caption), look.colour(Tone::secondary), true);
    stack->addWidget(note_);
}

void StartAtLoginRow::redraw(const ServerState& state) {
    const auto& row = state.startAtLogin();
    switch_->setOn(row.isOn);
    switch_->setEnabled(row.canChange);
    // Hidden, the note gives up its height and the 6 points of spacing; its text is emptied too,
    // so no old words stay behind.
    note_->setVisible(row.note.has_value());
    PanelParts::setText(note_, row.note.value_or(""));
}

} // namespace quenmire::tray_qt
