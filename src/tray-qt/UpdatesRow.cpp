/*
 * Stacks a titled switch above a notice line that is revealed when there is an update to tell of.
 * The constructor wires the switch and the download button to the caller's actions but takes
 * nothing from the server state, so redraw() must follow to set the switch and give the notice its
 * words.
 */
#include "tray-qt/UpdatesRow.h"

#include "tray-qt/PanelParts.h"
#include "tray-qt/PanelSwitch.h"
#include "tray-qt/Reveal.h"
#include "tray-qt/SymbolView.h"
#include "tray/SharePanelContent.h"
#include "update-check/UpdateChecker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenmire::tray_qt {

using tray::PanelActions;
using tray::ServerState;
using tray::Tone;

using TextStyle = PanelLook::TextStyle;
namespace Words = quenmire::update_check::UpdateWords;

UpdatesRow::UpdatesRow(const PanelLook& look, const PanelActions& actions, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    switch_ = addTitledSwitch(stack, look, Words::checkForUpdates, actions.setCheckForUpdates);

    auto* notice = new QWidget;
    auto* noticeLine = new QHBoxLayout(notice);
    noticeLine->setContentsMargins(0, 0, 0, 0);
    noticeLine->setSpacing(10);
    auto* symbol = new SymbolView(18, 16);
    // Name and colour do not depend on the state, so they are set once here and not in redraw().
    symbol->setSymbol("update", look.colour(Tone::secondary));
    noticeLine->addWidget(symbol, 0, Qt::AlignVCenter);
    noticeText_ = PanelParts::text(look.font(TextStyle::subheadline), look.colour(Tone::primary), true);
    noticeLine->addWidget(noticeText_, 1);
    noticeLine->addSpacing(6);
    auto* download = PanelParts::smallButton(Words::download, look, PanelParts::ButtonStyle::plain);
    // An unset action is left unconnected: the button still shows, but a click does nothing
    // instead of calling an empty function.
    if (actions.openDownload) connect(download, &QPushButton::clicked, this, actions.openDownload);
    noticeLine->addWidget(download, 0, Qt::AlignVCenter);
    noticeReveal_ = new Reveal(notice, this);
    stack->addWidget(noticeReveal_);
}

void UpdatesRow::redraw(const ServerState& state, bool animate) {
    switch_->setOn(state.checksForUpdates());
    const auto line = tray::SharePanelContent::updateLine(state);
    // A notice on its way out keeps its words.
    if (line) PanelParts::setText(noticeText_, *line);
    // When a state with a line is followed by one without, the reveal closes over the old text.
    // The animate flag reaches the notice only, not the switch.
    noticeReveal_->setShown(line.has_value(), animate);
}

} // namespace quenmire::tray_qt
