#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

#include <string_view>

class QPainter;

namespace quenmire::tray_qt {

// Draws the panel's and the status item's symbols, named as the panel's
// rules name them ("screen", "sharing-watched", "password-set", ...), in
// one colour on a transparent square. The shapes are our own, drawn with
// QPainter so that they look the same on every desktop and in screenshots.
// A name the painter does not know gives a transparent picture. Any thread
// may call it (it touches no shared state), though the panel calls it on the
// GUI thread.
namespace SymbolPainter {

QImage render(std::string_view name, int pixels, const QColor& colour);

// Draws the symbol into `square` of a painter of any kind (an image, an SVG
// file). The shapes that punch holes need a painter that can clear.
void paint(QPainter& painter, std::string_view name, const QRectF& square, const QColor& colour);

// A rendered symbol at `opacity`, as a picture of its own: a motion's frame,
// drawn once and then only laid down.
QImage faded(const QImage& picture, double opacity);

// Whether render() draws something for this name.
bool knows(std::string_view name);

} // namespace SymbolPainter

} // namespace quenmire::tray_qt
