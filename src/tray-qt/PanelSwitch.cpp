/*
 * Paints the switch from on_ and turns a click into a call of the stored function with the
 * opposite value. Since only setOn writes on_, a refused or delayed request leaves the picture as
 * it was. The second part places such a switch beside its title and hands it back, for the caller
 * to set from the state.
 */
#include "tray-qt/PanelSwitch.h"

#include "tray-qt/PanelParts.h"

#include <QBoxLayout>
#include <QPainter>

namespace quenmire::tray_qt {

using tray::Tone;

PanelSwitch::PanelSwitch(const QColor& onColour, const QColor& offColour, QWidget* parent)
    : QAbstractButton(parent), onColour_(onColour), offColour_(offColour) {
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::TabFocus);
    // Clicks pass through until setOnTurn brings a function to call.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTurn_) onTurn_(!on_);
    });
}

void PanelSwitch::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    update();
}

void PanelSwitch::setOnTurn(std::function<void(bool)> onTurn) {
    onTurn_ = std::move(onTurn);
    // Tested after the move, on the member: an empty function takes the switch out of reach of
    // both mouse and Tab key again.
    setAttribute(Qt::WA_TransparentForMouseEvents, !onTurn_);
    setFocusPolicy(onTurn_ ? Qt::TabFocus : Qt::NoFocus);
}

void PanelSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    // At 26 by 15 the half-pixel inset leaves a track of 25 by 14, with end radius 7.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on_ ? onColour_ : offColour_);
    painter.drawRoundedRect(track, r, r);
    const double knob = track.height() - 3;
    // With that track the knob is 11 wide and starts at x = 25.5 - 1.5 - 11 = 13 when on, and at 2
    // when off.
    const double x = on_ ? track.right() - 1.5 - knob : track.left() + 1.5;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
}

PanelSwitch* addTitledSwitch(QBoxLayout* stack, const PanelLook& look, const std::string& title,
                             std::function<void(bool)> onTurn) {
    auto* line = new QHBoxLayout;
    auto* label =
        PanelParts::text(look.font(PanelLook::TextStyle::subheadline), look.colour(Tone::primary), false);
    PanelParts::setText(label, title);
    line->addWidget(label, 1);
    auto* toggle = new PanelSwitch(look.colour(Tone::accent), look.colour(Tone::primary, 0.15));
    // The switch carries no text of its own, so a screen reader gets the title from here.
    toggle->setAccessibleName(label->text());
    toggle->setOnTurn(std::move(onTurn));
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    stack->addLayout(line);
    return toggle;
}

} // namespace quenmire::tray_qt
