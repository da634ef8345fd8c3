#include "tray-qt/SymbolView.h"

#include "tray-qt/SymbolPainter.h"

#include <QPainter>

#include <cmath>

namespace quenmire::tray_qt {

SymbolView::SymbolView(int width, int symbolSize, QWidget* parent)
    : QWidget(parent), symbolSize_(symbolSize) {
    setFixedSize(width, std::max(width, symbolSize));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const std::string& name, const QColor& colour) {
    if (name == name_ && colour == colour_) return;
    name_ = name;
    colour_ = colour;
    picture_ = QImage();
    update();
}

void SymbolView::setSymbolOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void SymbolView::setSymbolScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    const double ratio = devicePixelRatioF();
    if (picture_.isNull() || picture_.devicePixelRatio() != ratio) {
        picture_ = SymbolPainter::render(name_, static_cast<int>(std::lround(symbolSize_ * ratio)), colour_);
        picture_.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.setOpacity(opacity_);
    if (scale_ != 1.0) {
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(scale_, scale_);
        painter.translate(-width() / 2.0, -height() / 2.0);
    }
    painter.drawImage(QPointF((width() - symbolSize_) / 2.0, (height() - symbolSize_) / 2.0), picture_);
}

} // namespace quenmire::tray_qt
