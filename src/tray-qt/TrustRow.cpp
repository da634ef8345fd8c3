/*
 * Builds the password row's widgets once and afterwards changes what they show. Presses and the
 * Return and Escape keys go through edit(), which runs one step of the password editor and then
 * brings the field, the length notice, the row and the focus into line with it; typing goes
 * straight to the draft. redraw() takes words, symbols and emphasis from trustFace, given the
 * server state and whether the editor is open. The state's address is kept, so that an editor step
 * can redraw the row by itself.
 */
#include "tray-qt/TrustRow.h"

#include "tray-qt/PlainButton.h"
#include "tray-qt/Reveal.h"
#include "tray-qt/SymbolView.h"
#include "tray/SharePanelContent.h"
#include "tray/SharingAtLoginResume.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenmire::tray_qt {

using PanelParts::RoundedBox;
using tray::PanelActions;
using tray::PasswordEditor;
using tray::ServerState;
using tray::Tone;

using TextStyle = PanelLook::TextStyle;
using PanelParts::ButtonStyle;

TrustRow::TrustRow(const PanelLook& look, const PanelActions& actions, QWidget* parent)
    : RoundedBox(parent), look_(look), editor_(actions) {
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(8);

    header_ = new PlainButton(this);
    header_->setHoverHighlight(look.colour(Tone::primary, 0.08));
    header_->setOnPress([this] { edit(&PasswordEditor::toggle); });
    auto* face = new QHBoxLayout(header_);
    face->setSpacing(10);
    symbol_ = new SymbolView(18, 16);
    face->addWidget(symbol_, 0, Qt::AlignVCenter);
    title_ = PanelParts::text(look.font(TextStyle::subheadline), look.colour(Tone::primary), true);
    face->addWidget(title_, 1);
    face->addSpacing(6);
    chevron_ = new SymbolView(12, 11);
    face->addWidget(chevron_, 0, Qt::AlignVCenter);
    // This one effect stays on the header; redraw() only recolours it, to transparent when the row
    // does not call for action.
    auto* glow = new QGraphicsDropShadowEffect(header_);
    glow->setBlurRadius(8);
    glow->setOffset(0, 1);
    header_->setGraphicsEffect(glow);
    stack->addWidget(header_);

    detail_ = PanelParts::text(look.font(TextStyle::caption), look.colour(Tone::secondary), true, this);
    stack->addWidget(detail_);

    enterAgain_ = PanelParts::smallButton(tray::SharingAtLogin::enterPasswordAgain, look, ButtonStyle::plain);
    connect(enterAgain_, &QPushButton::clicked, this, [this] { edit(&PasswordEditor::toggle); });
    stack->addWidget(enterAgain_, 0, Qt::AlignTrailing);

    auto* editorBox = new QWidget;
    auto* editing = new QVBoxLayout(editorBox);
    editing->setContentsMargins(0, 0, 0, 0);
    editing->setSpacing(6);
    field_ = new QLineEdit;
    field_->setFont(look.font(TextStyle::subheadline));
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(QString::fromUtf8(tray::SharePanelContent::passwordPlaceholder));
    // textEdited reports a person's typing, not changes made in code, so the clear() in edit()
    // does not write back into the draft.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editor_.setDraft(text.toStdString());
        save_->setEnabled(editor_.canSave());
        showLengthNotice();
    });
    // Return does not pass through the Save button, so it has to make the same check that disables
    // that button.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (editor_.canSave()) edit(&PasswordEditor::save);
    });
    editing->addWidget(field_);
    lengthNotice_ = PanelParts::text(look.font(TextStyle::caption), look.colour(Tone::secondary), true);
    lengthNotice_->hide();
    editing->addWidget(lengthNotice_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    save_ = PanelParts::smallButton(tray::SharePanelContent::saveButton, look, ButtonStyle::prominent);
    connect(save_, &QPushButton::clicked, this, [this] { edit(&PasswordEditor::save); });
    buttons->addWidget(save_);
    cancel_ = PanelParts::smallButton(tray::SharePanelContent::cancelButton, look, ButtonStyle::plain);
    connect(cancel_, &QPushButton::clicked, this, [this] { edit(&PasswordEditor::cancel); });
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    remove_ = PanelParts::smallButton(tray::SharePanelContent::removePasswordButton, look,
                                      ButtonStyle::tinted, look.colour(Tone::red));
    connect(remove_, &QPushButton::clicked, this, [this] { edit(&PasswordEditor::removePassword); });
    buttons->addWidget(remove_);
    editing->addLayout(buttons);
    editorReveal_ = new Reveal(editorBox, this);
    // Focus already inside the editor stays where it is, so someone who has tabbed on to a button
    // is not pulled back to the field. No focus widget at all counts as outside.
    editorReveal_->setOnStep([this, editorBox] {
        // The editor opens hidden and grows into view. Had the window become
        // active before it showed, the focus went to the first button; the
        // typing belongs in the field.
        if (editor_.isOpen() && field_->isVisible() && !editorBox->isAncestorOf(QApplication::focusWidget()))
            field_->setFocus();
        if (onReshape_) onReshape_();
    });
    // Starts closed and without motion; from then on redraw() sets it from the editor.
    editorReveal_->setShown(false, false);
    stack->addWidget(editorReveal_);
}

// The step runs first, since all that follows reads the editor's new state. Before the first
// redraw() there is no state to draw from, and that part is skipped. Focus comes after the redraw,
// which is what asks the reveal to show the field.
void TrustRow::edit(void (PasswordEditor::*step)()) {
    (editor_.*step)();
    // An editor still open with a draft keeps its text in the field; a step that closes it or
    // empties the draft wipes the field too.
    if (!editor_.isOpen() || editor_.draft().empty()) field_->clear();
    showLengthNotice();
    if (state_) redraw(*state_, reduceMotion_);
    if (onReshape_) onReshape_();
    if (editor_.isOpen()) field_->setFocus();
}

void TrustRow::showLengthNotice() {
    const auto notice = editor_.lengthNotice();
    // Unequal here means the label's visibility is already right: a notice with the label not
    // hidden gives true != false, no notice with it hidden gives false != true. If the text
    // matches as well, returning early spares a reshape at each key typed. isVisible() would not
    // serve, as it is also false while an enclosing widget is hidden.
    if (notice.has_value() != lengthNotice_->isHidden() &&
        lengthNotice_->text() == QString::fromStdString(notice.value_or("")))
        return;
    PanelParts::setText(lengthNotice_, notice.value_or(""));
    lengthNotice_->setVisible(notice.has_value());
    if (onReshape_) onReshape_();
}

void TrustRow::keyPressEvent(QKeyEvent* event) {
    // With the editor closed, the key is left to the base class like any other.
    if (editor_.isOpen() && event->matches(QKeySequence::Cancel)) {
        event->accept();
        edit(&PasswordEditor::cancel);
        return;
    }
    RoundedBox::keyPressEvent(event);
}

void TrustRow::closeEditor() {
    // The check keeps a call on a closed editor from redrawing the row and reporting a reshape.
    if (editor_.isOpen()) edit(&PasswordEditor::cancel);
}

void TrustRow::redraw(const ServerState& state, bool reduceMotion) {
    // Only the address is kept, so the state must stay alive for as long as edit() may run.
    state_ = &state;
    reduceMotion_ = reduceMotion;
    const bool open = editor_.isOpen();
    const auto face = tray::SharePanelContent::trustFace(state, open);

    symbol_->setSymbol(face.symbol, look_.colour(face.symbolTone));
    PanelParts::setText(title_, face.row.title);
    title_->setFont(
        look_.font(TextStyle::subheadline, face.callsForAction ? QFont::DemiBold : QFont::Normal));
    PanelParts::setColour(title_, look_.colour(face.callsForAction ? Tone::white : Tone::primary));
    chevron_->setSymbol(face.chevron, look_.colour(face.callsForAction ? Tone::white : Tone::tertiary));
    header_->setAccessibleName(QString::fromStdString(face.row.title));
    const int facePadding = face.callsForAction ? 10 : 0;
    header_->layout()->setContentsMargins(facePadding, facePadding, facePadding, facePadding);
    header_->setBacking(face.callsForAction ? look_.colour(Tone::accent) : QColor(Qt::transparent), 10);
    // The unchecked cast relies on the constructor having put exactly this kind of effect on the
    // header.
    auto* glow = static_cast<QGraphicsDropShadowEffect*>(header_->graphicsEffect());
    glow->setColor(face.callsForAction ? look_.colour(Tone::accent, 0.35) : QColor(Qt::transparent));

    detail_->setVisible(face.row.detail.has_value());
    PanelParts::setText(detail_, face.row.detail.value_or(""));
    enterAgain_->setVisible(face.offersEnterAgain);
    // Motion is asked for only while the row is visible; redrawn out of sight, the editor goes to
    // its new form at once.
    editorReveal_->setShown(open, !reduceMotion && isVisible());
    save_->setEnabled(editor_.canSave());
    remove_->setVisible(face.offersRemove);

    const QColor backing = face.tinted ? look_.colour(Tone::orange, 0.12) : QColor(Qt::transparent);
    // Either an open editor or a tint brings the margin: closed but tinted gives 8, closed and
    // transparent (alpha 0) gives 0, which keeps the plain row flush with its surroundings.
    const int padding = open || backing.alpha() > 0 ? 8 : 0;
    layout()->setContentsMargins(padding, padding, padding, padding);
    setFill(backing, 8);
}

} // namespace quenmire::tray_qt
