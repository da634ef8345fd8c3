/*
 * Draws the icon from proportions of its side, so one paint routine serves every size: render runs
 * it on a transparent image, and icon gathers those images as the fallback for the theme's icon.
 */
#include "tray-qt/AppIcon.h"

#include "tray-qt/SymbolPainter.h"
#include "tray/StartAtLogin.h"

#include <QLinearGradient>
#include <QPainter>

namespace quenmire::tray_qt::AppIcon {

const char* name() {
    return tray::StartAtLogin::applicationId;
}

void paint(QPainter& painter, double side) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient blue(0, 0, 0, side);
    blue.setColorAt(0, QColor(0x4a, 0x9b, 0xf0));
    blue.setColorAt(1, QColor(0x1f, 0x5f, 0xc4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    // With a side of 100 the inset is 4, which leaves a box 92 wide with corners of radius 22.
    const double inset = side * 0.04;
    painter.drawRoundedRect(QRectF(inset, inset, side - 2 * inset, side - 2 * inset), side * 0.22,
                            side * 0.22);
    // The screen, and a dot on it for the share.
    const double symbol = side * 0.68;
    // With a side of 100 the symbol is 68 wide and starts at x 16, y 17, one unit below the
    // centred position.
    const QRectF square((side - symbol) / 2, (side - symbol) / 2 + side * 0.01, symbol, symbol);
    SymbolPainter::paint(painter, "screen", square, Qt::white);
    painter.setBrush(QColor(0xff, 0x45, 0x3a));
    painter.drawEllipse(QPointF(side / 2, square.top() + symbol * 10 / 24), symbol * 2.6 / 24,
                        symbol * 2.6 / 24);
    // Gives the caller back its own pen, brush and render hints.
    painter.restore();
}

QImage render(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and paint leaves the corners outside the rounded square
    // untouched.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, pixels);
    return image;
}

QIcon icon() {
    QIcon drawn;
    for (const int pixels : sizes)
        drawn.addPixmap(QPixmap::fromImage(render(pixels)));
    return QIcon::fromTheme(QString::fromLatin1(name()), drawn);
}

} // namespace quenmire::tray_qt::AppIcon
