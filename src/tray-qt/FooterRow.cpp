/*
 * Builds the footer once, as a vertical stack in the order of the addWidget calls, and afterwards
 * changes only the problem line. Both links come from one helper that puts a label inside a
 * PlainButton and hands the press to the given action. redraw copies the state's problem sentence
 * into its label and shows it only where a guide link was made.
 */
#include "tray-qt/FooterRow.h"

#include "tray-qt/PanelParts.h"
#include "tray-qt/PlainButton.h"
#include "tray/PanelDecisions.h"
#include "tray/SharePanelContent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quenmire::tray_qt {

using tray::PanelActions;
using tray::Tone;

using TextStyle = PanelLook::TextStyle;

namespace {

PlainButton* link(const PanelLook& look, const std::string& title, const std::function<void()>& action) {
    auto* button = new PlainButton;
    button->setHoverHighlight(look.colour(Tone::primary, 0.08));
    button->setOnPress(action);
    // The visible title belongs to a child label, so the button needs the name set on itself for
    // assistive technology to read.
    button->setAccessibleName(QString::fromStdString(title));
    auto* face = new QHBoxLayout(button);
    face->setContentsMargins(6, 3, 6, 3);
    auto* text = PanelParts::text(look.font(TextStyle::subheadline), look.colour(Tone::primary), false);
    PanelParts::setText(text, title);
    face->addWidget(text, 1);
    return button;
}

} // namespace

FooterRow::FooterRow(const PanelLook& look, const PanelActions& actions, const std::string& versionLine,
                     QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    // A link that could only fail is left out: there is no guide to open.
    if (actions.openGuide) {
        guide_ = link(look, tray::PanelDecisions::guideButton, actions.openGuide);
        stack->addWidget(guide_);
    }
    // Made even without a guide, so redraw and guideProblem() can count on the label. It stays
    // hidden until a redraw finds a problem to show.
    guideProblem_ = PanelParts::text(look.font(TextStyle::caption), look.colour(Tone::secondary), true);
    // The label has to receive the mouse itself, or its text could not be selected.
    guideProblem_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    guideProblem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    guideProblem_->setContentsMargins(6, 0, 6, 2);
    guideProblem_->setVisible(false);
    stack->addWidget(guideProblem_);
    quit_ = link(look, tray::SharePanelContent::quitButton, actions.quit);
    stack->addWidget(quit_);
    auto* version = PanelParts::text(look.font(TextStyle::caption), look.colour(Tone::secondary), false);
    version->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    version->setContentsMargins(6, 0, 0, 0);
    PanelParts::setText(version, versionLine);
    stack->addWidget(version);
}

void FooterRow::redraw(const tray::ServerState& state) {
    const auto& problem = state.guideProblem();
    // guide_ is null when the actions cannot open a guide, which keeps the line hidden whatever
    // the state says. Without a problem the text is emptied too, so no old sentence stays in the
    // hidden label.
    guideProblem_->setVisible(guide_ && problem.has_value());
    PanelParts::setText(guideProblem_, problem.value_or(""));
}

} // namespace quenmire::tray_qt
