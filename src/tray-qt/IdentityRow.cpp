/*
 * Lays out a symbol beside a column of three texts, then refills those texts from the server state
 * at each redraw. Fonts and colours are fixed in the constructor, so a redraw changes only the
 * words and whether the last line shows.
 */
#include "tray-qt/IdentityRow.h"

#include "tray-qt/PanelParts.h"
#include "tray-qt/SymbolView.h"
#include "tray/SharePanelContent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quenmire::tray_qt {

using tray::ServerState;
using tray::Tone;

using TextStyle = PanelLook::TextStyle;

IdentityRow::IdentityRow(const PanelLook& look, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* symbol = new SymbolView(18, 16, this);
    symbol->setSymbol("address", look.colour(Tone::secondary));
    row->addWidget(symbol, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    heading_ = PanelParts::text(look.font(TextStyle::caption), look.colour(Tone::secondary), false);
    lines->addWidget(heading_);
    // Asks for no width of its own, so a long name is cut to the room left in the row.
    name_ = new PanelParts::ElidedText(look.font(TextStyle::subheadline, QFont::Medium),
                                       look.colour(Tone::primary));
    lines->addWidget(name_);
    connect_ = PanelParts::text(look.font(TextStyle::caption), look.colour(Tone::secondary), true);
    // PanelParts::text lets the mouse through its labels; without undoing that here, no drag would
    // reach the label to select its text.
    connect_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    connect_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(connect_);
    row->addLayout(lines, 1);
}

void IdentityRow::redraw(const ServerState& state) {
    const auto lines = tray::SharePanelContent::identity(state);
    PanelParts::setText(heading_, lines.heading);
    name_->setText(lines.serviceName);
    // A hidden label takes no room in the layout, and the empty text below leaves no earlier
    // address behind in it.
    connect_->setVisible(lines.connectLine.has_value());
    PanelParts::setText(connect_, lines.connectLine.value_or(""));
}

} // namespace quenmire::tray_qt
