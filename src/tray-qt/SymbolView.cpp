/*
 * Keeps one rendered picture of a symbol and paints it centred, with opacity and scale applied at
 * paint time. The setters store their values and drop the pictures these make stale; the next
 * paintEvent renders what is missing, first the full-strength picture and from it the faded one it
 * needs.
 */
#include "tray-qt/SymbolView.h"

#include "tray-qt/SymbolPainter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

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
    frames_.clear();
    update();
}

void SymbolView::setFrameStrengths(std::vector<double> strengths) {
    frameStrengths_ = std::move(strengths);
    // No repaint is asked for: the list decides how the current opacity gets drawn, not which
    // opacity it is.
    frames_.clear();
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
    // A screen of another scale needs a new picture: 16 points at ratio 1.5 are 24 pixels. The
    // faded copies are made from this one, so they go with it.
    if (picture_.isNull() || picture_.devicePixelRatio() != ratio) {
        picture_ = SymbolPainter::render(name_, static_cast<int>(std::lround(symbolSize_ * ratio)), colour_);
        picture_.setDevicePixelRatio(ratio);
        frames_.clear();
    }
    QPainter painter(this);
    if (scale_ != 1.0) {
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(scale_, scale_);
        painter.translate(-width() / 2.0, -height() / 2.0);
    }
    const QPointF at((width() - symbolSize_) / 2.0, (height() - symbolSize_) / 2.0);
    // The match is exact, so a caller must pass the very doubles it listed; another opacity is
    // blended by the painter at each paint.
    const auto frame = std::find(frameStrengths_.begin(), frameStrengths_.end(), opacity_);
    if (frame == frameStrengths_.end()) {
        painter.setOpacity(opacity_);
        painter.drawImage(at, picture_);
        return;
    }
    frames_.resize(frameStrengths_.size());
    QImage& kept = frames_[static_cast<std::size_t>(frame - frameStrengths_.begin())];
    if (kept.isNull()) kept = SymbolPainter::faded(picture_, opacity_);
    painter.drawImage(at, kept);
}

} // namespace quenmire::tray_qt
