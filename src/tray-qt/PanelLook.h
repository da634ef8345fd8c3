#pragma once

#include "tray/PanelTone.h"

#include <QColor>
#include <QFont>
#include <QPalette>

namespace quenmire::tray_qt {

// The panel's colours and text styles: the tones of the panel's rules made
// into colours for the light or the dark appearance, and the text styles
// (subheadline, caption, caption 2) made from one base font. One point is
// one device-independent pixel. A value; the views take it when they are
// made. Tests pass a fixed font and palette so that pictures are stable.
struct PanelLook {
    QFont base;
    QPalette palette;

    // The application's font and palette.
    static PanelLook fromApplication();
    // The same look on another background: text in black or white,
    // whichever stands out from it, and the colours of a dark or a light
    // appearance to match.
    PanelLook onBackground(const QColor& background) const;

    bool dark() const;
    QColor colour(tray::Tone tone, double opacity = 1.0) const;

    enum class TextStyle { subheadline, caption, caption2 };
    QFont font(TextStyle style, QFont::Weight weight = QFont::Normal) const;
};

} // namespace quenmire::tray_qt
