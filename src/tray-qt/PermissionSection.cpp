/*
 * Shows what stands in the way of sharing as a stack of tinted boxes: the resume row first, then
 * one row for each warning. Each redraw works out the wanted rows from the state and compares them
 * with those shown; on a difference all rows are thrown away and built anew. Rows are therefore
 * never updated in place, and their buttons are wired once, in the constructors, to the functions
 * in PanelActions.
 */
#include "tray-qt/PermissionSection.h"

#include "tray-qt/SymbolView.h"
#include "tray/SharingAtLoginResume.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenmire::tray_qt {

using PanelParts::RoundedBox;
using tray::PanelActions;
using tray::ServerState;
using tray::Tone;

using TextStyle = PanelLook::TextStyle;
using PanelParts::ButtonStyle;
using Choice = tray::SharingAtLogin::ShareChoice;

namespace {

// The symbol beside a sentence that wraps, aligned at the top.
QHBoxLayout* sentence(const PanelLook& look, const std::string& symbol, Tone tint,
                      const std::string& message) {
    // Made without parents: the symbol and text pass to the row's widget when the caller adds this
    // line to its layout.
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    auto* mark = new SymbolView(18, 16);
    mark->setSymbol(symbol, look.colour(tint));
    line->addWidget(mark, 0, Qt::AlignTop);
    auto* text = PanelParts::text(look.font(TextStyle::subheadline), look.colour(Tone::primary), true);
    PanelParts::setText(text, message);
    line->addWidget(text, 1);
    return line;
}

} // namespace

ResumeRow::ResumeRow(const PanelLook& look, const PanelActions& actions,
                     const tray::SharePanelContent::ResumeRowFace& face, QWidget* parent)
    : RoundedBox(parent) {
    setFill(look.colour(Tone::orange, 0.1), 8);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(8);
    if (face.message) stack->addLayout(sentence(look, "warning", Tone::orange, *face.message));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* stop = PanelParts::smallButton(Choice::stopTrying().title(), look, ButtonStyle::plain);
    // An empty action is left unconnected, since calling an empty std::function throws; the button
    // shows either way.
    if (actions.stopTrying) connect(stop, &QPushButton::clicked, this, actions.stopTrying);
    buttons->addWidget(stop);
    auto* again = PanelParts::smallButton(Choice::tryAgain().title(), look, ButtonStyle::prominent);
    if (actions.tryAgain) connect(again, &QPushButton::clicked, this, actions.tryAgain);
    buttons->addWidget(again);
    stack->addLayout(buttons);
}

WarningRow::WarningRow(const PanelLook& look, const PanelActions& actions,
                       const tray::SharePanelContent::WarningRowFace& face, QWidget* parent)
    : RoundedBox(parent) {
    setFill(look.colour(face.tint, 0.1), 8);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(8);
    stack->addLayout(sentence(look, face.symbol, face.tint, face.message));
    // Two separate tests: whether the face names an action at all, then whether the member it
    // points to holds a function. The order matters, as a null member pointer must not be
    // followed.
    if (face.action && actions.*face.action) {
        const auto& action = actions.*face.action;
        auto* button =
            PanelParts::smallButton(face.button, look, ButtonStyle::tinted, look.colour(face.tint));
        // The connection keeps its own copy of the function, so it does not depend on the
        // reference outliving this constructor.
        connect(button, &QPushButton::clicked, this, action);
        stack->addWidget(button, 0, Qt::AlignTrailing);
    }
}

// Look and actions are kept as members because rows are made later, in redraw, long after the
// constructor's arguments may be gone.
PermissionSection::PermissionSection(const PanelLook& look, const PanelActions& actions, QWidget* parent)
    : QWidget(parent), look_(look), actions_(actions) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(8);
}

void PermissionSection::redraw(const ServerState& state) {
    auto rows = tray::SharePanelContent::permissionRows(state);
    // shown_ is empty before the first call and then equals no set of rows, so the first redraw
    // always goes on to build.
    if (shown_ == rows) return;
    // Taking item 0 moves the others up, and takeAt returns null once the layout is empty, which
    // ends the loop.
    while (QLayoutItem* item = stack_->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // A row may be the sender of the click that changed the state.
            row->hide();
            // Deletion waits for the event loop; unless hidden first, the old row would still be
            // painted among the new ones, though no longer in the layout.
            row->deleteLater();
        }
        // takeAt hands over the layout item, and deleting it leaves the widget alone.
        delete item;
    }
    if (rows.resume) stack_->addWidget(new ResumeRow(look_, actions_, *rows.resume));
    for (const auto& warning : rows.warnings)
        stack_->addWidget(new WarningRow(look_, actions_, warning));
    // Moved only now, because the rows above are built from it.
    shown_ = std::move(rows);
}

} // namespace quenmire::tray_qt
