/*
 * Paints a button in two layers, the backing first and the hover highlight over it, beneath the
 * child widgets that Qt draws afterwards. Entering and leaving both go through fadeHighlight,
 * which runs one reused animation; its ticks store highlightLevel_ and ask for a repaint. Until
 * setHoverHighlight has made that animation, hovering changes nothing.
 */
#include "tray-qt/PlainButton.h"

#include <QEnterEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace quenmire::tray_qt {

PlainButton::PlainButton(QWidget* parent) : QAbstractButton(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a button without a handler has to skip this.
        if (onPress_) onPress_();
    });
}

void PlainButton::setBacking(const QColor& fill, double radius) {
    // The panel sets every part again whenever its state is told; what is
    // drawn again is captured and sent to every viewer.
    if (fill == backing_ && radius == radius_) return;
    backing_ = fill;
    radius_ = radius;
    update();
}

void PlainButton::setHoverHighlight(const QColor& colour) {
    highlight_ = colour;
    setAttribute(Qt::WA_Hover);
    // Made once, so a later call changes the colour without connecting a second handler.
    if (!fade_) {
        fade_ = new QVariantAnimation(this);
        fade_->setDuration(100);
        fade_->setEasingCurve(QEasingCurve::OutQuad);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            highlightLevel_ = value.toDouble();
            update();
        });
    }
}

QSize PlainButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize(0, 0);
}

QSize PlainButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (backing_.alpha() > 0) {
        painter.setBrush(backing_);
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }
    if (highlightLevel_ > 0) {
        QColor shade = highlight_;
        // The level scales the colour's own alpha: alpha 0.1 at level 0.5 paints at 0.05.
        shade.setAlphaF(static_cast<float>(shade.alphaF() * highlightLevel_));
        painter.setBrush(shade);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
}

void PlainButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    fadeHighlight(true);
}

void PlainButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    fadeHighlight(false);
}

bool PlainButton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void PlainButton::fadeHighlight(bool on) {
    if (!fade_) return;
    fade_->stop();
    // Starts at the level reached so far: a pointer that leaves at 0.4 fades from 0.4 to 0,
    // without a jump.
    fade_->setStartValue(highlightLevel_);
    fade_->setEndValue(on ? 1.0 : 0.0);
    fade_->start();
}

} // namespace quenmire::tray_qt
