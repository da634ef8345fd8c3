/*
 * Derives concrete colours and fonts from one font and one palette. Whether the look is dark is
 * read from the palette's Window colour at each call, so a look made by onBackground also picks
 * its tones for the new background. Nothing is cached, and the look it starts from stays
 * unchanged.
 */
#include "tray-qt/PanelLook.h"

#include <QApplication>

namespace quenmire::tray_qt {

using tray::Tone;

PanelLook PanelLook::fromApplication() {
    return {QApplication::font(), QApplication::palette()};
}

PanelLook PanelLook::onBackground(const QColor& background) const {
    PanelLook look = *this;
    // The same threshold as in dark(), on a scale of 0 to 255, so that the text colour and the
    // tones agree.
    const bool night = background.lightness() < 128;
    look.palette.setColor(QPalette::Window, background);
    look.palette.setColor(QPalette::WindowText, night ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1d, 0x1d, 0x1f));
    return look;
}

bool PanelLook::dark() const {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor PanelLook::colour(Tone tone, double opacity) const {
    const bool night = dark();
    QColor c;
    double alpha = 1.0;
    switch (tone) {
    case Tone::primary:
        c = palette.color(QPalette::WindowText);
        break;
    case Tone::secondary:
        c = palette.color(QPalette::WindowText);
        alpha = night ? 0.55 : 0.5;
        break;
    case Tone::tertiary:
        c = palette.color(QPalette::WindowText);
        alpha = night ? 0.25 : 0.26;
        break;
    case Tone::white:
        c = Qt::white;
        break;
    case Tone::accent:
        c = palette.color(QPalette::Highlight);
        break;
    case Tone::red:
        c = night ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30);
        break;
    case Tone::orange:
        c = night ? QColor(0xff, 0x9f, 0x0a) : QColor(0xff, 0x95, 0x00);
        break;
    }
    // The palette colour's own alpha counts too: an opaque text colour in the secondary tone,
    // dark, at opacity 0.5 ends at 0.55 * 0.5 = 0.275.
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha * opacity));
    return c;
}

QFont PanelLook::font(TextStyle style, QFont::Weight weight) const {
    // Size and weight are both replaced below; the family and other traits come from the base.
    QFont f = base;
    switch (style) {
    case TextStyle::subheadline:
        f.setPixelSize(12);
        break;
    case TextStyle::caption:
        f.setPixelSize(11);
        break;
    case TextStyle::caption2:
        f.setPixelSize(10);
        break;
    }
    f.setWeight(weight);
    return f;
}

} // namespace quenmire::tray_qt
