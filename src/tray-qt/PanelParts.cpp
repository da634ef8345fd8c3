/*
 * Builds the panel's labels, buttons and rules, and paints two widgets of its own: a filled box
 * and a text that is cut to fit. The functions return new widgets that belong to the given parent,
 * or to the layout's widget once they are placed. The setters compare with what is shown first, so
 * that frequent redraws with unchanged content cost no layout or painting.
 */
#include "tray-qt/PanelParts.h"

#include <QPainter>

namespace quenmire::tray_qt::PanelParts {

using tray::Tone;

QLabel* text(const QFont& font, const QColor& colour, bool wraps, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setWordWrap(wraps);
    // Markup in a name or message is shown as written, where QLabel would otherwise guess whether
    // the text is rich.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would take the button's text colour.
    label->setForegroundRole(QPalette::WindowText);
    // The wrapped text takes the width on offer, and its height follows from that width.
    if (wraps) label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setColour(label, colour);
    return label;
}

void setColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label->setPalette(palette);
}

void setText(QLabel* label, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    // Skipping an equal text also keeps a selection the person has made in the label.
    if (label->text() != shown) label->setText(shown);
}

namespace {

// A push button as wide as its title needs, where the style would make
// every button at least as wide as a dialog's.
class SmallButton : public QPushButton {
  public:
    SmallButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {}
    QSize sizeHint() const override {
        // A title 60 pixels wide in a font 13 high gives a button of 76 by 21.
        return {fontMetrics().horizontalAdvance(text()) + 16, fontMetrics().height() + 8};
    }
    // The minimum equals the hint, so a layout does not squeeze the button until its title is cut.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

QPushButton* smallButton(const std::string& title, const PanelLook& look, ButtonStyle style,
                         const QColor& tint, QWidget* parent) {
    auto* button = new SmallButton(QString::fromStdString(title), parent);
    button->setFont(look.font(PanelLook::TextStyle::caption));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setAutoDefault(false);
    QPalette palette = button->palette();
    switch (style) {
    // Plain keeps the palette as it came; `tint` is read only for the tinted style.
    case ButtonStyle::plain:
        break;
    case ButtonStyle::prominent:
        palette.setColor(QPalette::Button, look.colour(Tone::accent));
        palette.setColor(QPalette::ButtonText, Qt::white);
        break;
    case ButtonStyle::tinted:
        palette.setColor(QPalette::ButtonText, tint);
        break;
    }
    button->setPalette(palette);
    return button;
}

QWidget* divider(const PanelLook& look, QWidget* parent) {
    auto* line = new RoundedBox(parent);
    // With radius 0 the box is a plain rectangle, and the fixed height below makes it a line one
    // pixel high that stretches sideways.
    line->setFill(look.colour(Tone::primary, 0.12), 0);
    line->setFixedHeight(1);
    return line;
}

void RoundedBox::setFill(const QColor& fill, double radius) {
    if (fill == fill_ && radius == radius_) return;
    fill_ = fill;
    radius_ = radius;
    update();
}

void RoundedBox::paintEvent(QPaintEvent*) {
    // The fill starts out transparent, so a box that was never given one paints nothing.
    if (fill_.alpha() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

ElidedText::ElidedText(const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour) {
    setFont(font);
    // Ignored means the hinted width does not count: the layout hands over whatever is left, and a
    // long text cannot widen the panel.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ElidedText::setText(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (shown == text_) return;
    text_ = shown;
    // The hint is measured from the text, so the layout has to ask again.
    updateGeometry();
    update();
}

QSize ElidedText::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

QSize ElidedText::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(colour_);
    // Elided afresh at each painting against the current width, so a resize needs no handling and
    // text_ stays whole.
    painter.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter,
                     fontMetrics().elidedText(text_, Qt::ElideRight, width()));
}

} // namespace quenmire::tray_qt::PanelParts
