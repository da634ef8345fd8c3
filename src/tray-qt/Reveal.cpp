#include "tray-qt/Reveal.h"

#include "tray-qt/PanelMotion.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <cmath>

namespace quenmire::tray_qt {

Reveal::Reveal(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    content_->setParent(this);
    // Its height comes from its content at the width it is given. A fixed
    // vertical policy would cap it at the size hint, which knows no width
    // yet, and cut off text that wraps onto more lines at the final width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Only while it moves: at rest the part is drawn as it is.
    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);
    motion_ = new QVariantAnimation(this);
    motion_->setDuration(PanelMotion::springMilliseconds);
    motion_->setEasingCurve(PanelMotion::spring());
    connect(motion_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setShare(v.toDouble()); });
}

void Reveal::setShown(bool shown, bool animate) {
    if (shown == shown_) return;
    shown_ = shown;
    motion_->stop();
    const double end = shown ? 1.0 : 0.0;
    if (!animate) {
        setShare(end);
        return;
    }
    motion_->setStartValue(share_);
    motion_->setEndValue(end);
    motion_->start();
}

void Reveal::setShare(double share) {
    share_ = share;
    const bool moving = share > 0 && share < 1;
    fade_->setEnabled(moving);
    fade_->setOpacity(share);
    setVisible(share > 0);
    updateGeometry();
    placeContent();
    if (onStep_) onStep_();
}

int Reveal::contentHeight(int width) const {
    const int forWidth = content_->hasHeightForWidth() ? content_->heightForWidth(width) : -1;
    return forWidth >= 0 ? forWidth : content_->sizeHint().height();
}

int Reveal::heightForWidth(int width) const {
    return static_cast<int>(std::lround(share_ * contentHeight(width)));
}

QSize Reveal::sizeHint() const {
    const QSize whole = content_->sizeHint();
    return {whole.width(), static_cast<int>(std::lround(share_ * whole.height()))};
}

QSize Reveal::minimumSizeHint() const {
    return {content_->minimumSizeHint().width(), 0};
}

void Reveal::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

void Reveal::placeContent() {
    // The part keeps its full height; what lies below the reveal is cut off.
    content_->setGeometry(0, 0, width(), contentHeight(width()));
}

} // namespace quenmire::tray_qt
