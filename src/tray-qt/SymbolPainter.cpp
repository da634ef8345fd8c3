/*
 * Looks a name up in a constant table that pairs it with a drawing function, then runs that
 * function on a painter mapped to the grid. The drawings combine outlines from stroke(), solid
 * shapes from fill() and holes from knockOut(), and since later steps cover or erase earlier ones,
 * their order matters. render() wraps paint() in a transparent image, and faded() makes a dimmer
 * copy of such an image. paint() and knows() share one lookup, so they agree on which names exist.
 */
#include "tray-qt/SymbolPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>
#include <functional>
#include <utility>

namespace quenmire::tray_qt::SymbolPainter {

namespace {

// Every shape is drawn on a 24 by 24 grid, scaled to the picture's size.
constexpr double grid = 24.0;

// Pen and brush stay set until the next stroke() or fill(), so several shapes can follow one call.
// Clearing the brush keeps closed shapes hollow.
void stroke(QPainter& p, const QColor& colour, double width) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

void fill(QPainter& p, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
}

// Paints with a clear pen and brush, punching the shape out of what is drawn.
void knockOut(QPainter& p, const std::function<void()>& draw) {
    // Saving also covers the pen and brush that `draw` changes, so drawing resumes with the
    // earlier colour. In clear mode only the shape's coverage counts; the black passed by callers
    // never shows.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    draw();
    p.restore();
}

// An upright exclamation mark centred on (x, y), `height` tall.
void exclamation(QPainter& p, const QColor& colour, double x, double y, double height, double width) {
    // For y 12, height 11 and width 2.2, the bar runs from 6.5 to about 13.8 and the dot is
    // centred at 16.4 with radius 1.1, so it ends at 17.5, exactly half the height below y. The
    // bar's round cap reaches 1.1 above 6.5.
    stroke(p, colour, width);
    p.drawLine(QPointF(x, y - height / 2), QPointF(x, y + height / 6));
    fill(p, colour);
    p.drawEllipse(QPointF(x, y + height / 2 - width / 2), width / 2, width / 2);
}

void monitor(QPainter& p, const QColor& c) {
    stroke(p, c, 1.8);
    p.drawRoundedRect(QRectF(2.5, 3.5, 19, 13), 2, 2);
    p.drawLine(QPointF(12, 16.5), QPointF(12, 20));
    p.drawLine(QPointF(8, 20.5), QPointF(16, 20.5));
}

void monitorWithWarning(QPainter& p, const QColor& c) {
    monitor(p, c);
    const QPolygonF badge({QPointF(17.5, 10), QPointF(24, 22.5), QPointF(11, 22.5)});
    // Clears the badge's shape plus half the pen's width, 1.5 units, around it. That leaves a gap
    // between the badge and the monitor, which would otherwise merge in the one colour.
    knockOut(p, [&] {
        stroke(p, Qt::black, 3);
        p.setBrush(Qt::black);
        p.drawPolygon(badge);
    });
    fill(p, c);
    p.drawPolygon(badge);
    knockOut(p, [&] { exclamation(p, Qt::black, 17.5, 17.6, 6.4, 1.6); });
}

void recordCircle(QPainter& p, const QColor& c) {
    stroke(p, c, 1.8);
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    fill(p, c);
    p.drawEllipse(QPointF(12, 12), 5, 5);
}

void recordCircleFill(QPainter& p, const QColor& c) {
    fill(p, c);
    p.drawEllipse(QPointF(12, 12), 10.5, 10.5);
    knockOut(p, [&] {
        stroke(p, Qt::black, 1.6);
        p.drawEllipse(QPointF(12, 12), 6.2, 6.2);
    });
}

void radioWaves(QPainter& p, const QColor& c, bool slashed) {
    fill(p, c);
    p.drawEllipse(QPointF(12, 12), 2.2, 2.2);
    stroke(p, c, 1.8);
    for (const double r : {5.5, 9.5}) {
        const QRectF box(12 - r, 12 - r, 2 * r, 2 * r);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one
        // spans -40 to 40 degrees on the right, the next 140 to 220 on the left.
        p.drawArc(box, -40 * 16, 80 * 16);
        p.drawArc(box, 140 * 16, 80 * 16);
    }
    if (slashed) {
        // The cleared line is 4.2 wide and the slash 1.8, which leaves a gap of 1.2 on either side
        // where it crosses the waves.
        knockOut(p, [&] {
            stroke(p, Qt::black, 4.2);
            p.drawLine(QPointF(4, 3), QPointF(20, 21));
        });
        stroke(p, c, 1.8);
        p.drawLine(QPointF(4, 3), QPointF(20, 21));
    }
}

void lock(QPainter& p, const QColor& c, bool filled, bool marked) {
    stroke(p, c, 1.8);
    // The upper half of this box ends at y 8, at x 7.5 and 16.5, where the two straight sides take
    // over and run down into the body, whose top is at 10.5.
    p.drawArc(QRectF(7.5, 2.5, 9, 11), 0, 180 * 16);
    p.drawLine(QPointF(7.5, 8), QPointF(7.5, 11));
    p.drawLine(QPointF(16.5, 8), QPointF(16.5, 11));
    const QRectF body(4.5, 10.5, 15, 11);
    if (filled) {
        fill(p, c);
        p.drawRoundedRect(body, 2, 2);
    } else {
        // The pen and empty brush from stroke() still hold here, so this body is only an outline.
        p.drawRoundedRect(body, 2, 2);
    }
    if (marked) knockOut(p, [&] { exclamation(p, Qt::black, 12, 16, 6.5, 1.8); });
}

void key(QPainter& p, const QColor& c) {
    fill(p, c);
    p.drawEllipse(QPointF(7.5, 12), 5.5, 5.5);
    knockOut(p, [&] {
        fill(p, Qt::black);
        p.drawEllipse(QPointF(6, 12), 1.7, 1.7);
    });
    fill(p, c);
    p.drawRect(QRectF(12, 10.6, 10, 2.8));
    p.drawRect(QRectF(16.5, 13, 2.2, 3.5));
    p.drawRect(QRectF(19.5, 13, 2.2, 2.5));
}

void chevron(QPainter& p, const QColor& c, bool down) {
    stroke(p, c, 2.2);
    const QPolygonF line = down ? QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)})
                                : QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)});
    p.drawPolyline(line);
}

void arrowDownCircle(QPainter& p, const QColor& c) {
    stroke(p, c, 1.8);
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    p.drawLine(QPointF(12, 6.5), QPointF(12, 17));
    p.drawPolyline(QPolygonF({QPointF(8, 13), QPointF(12, 17), QPointF(16, 13)}));
}

void octagonWarning(QPainter& p, const QColor& c) {
    QPolygonF octagon;
    for (const auto& [x, y] : std::array<std::pair<double, double>, 8>{
             {{8, 1.5}, {16, 1.5}, {22.5, 8}, {22.5, 16}, {16, 22.5}, {8, 22.5}, {1.5, 16}, {1.5, 8}}})
        octagon << QPointF(x, y);
    fill(p, c);
    p.drawPolygon(octagon);
    knockOut(p, [&] { exclamation(p, Qt::black, 12, 12, 11, 2.2); });
}

void triangleWarning(QPainter& p, const QColor& c) {
    // Outlined as well as filled: the round joins soften the corners and the pen adds 1 unit all
    // round.
    stroke(p, c, 2);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(12, 2.5), QPointF(22.5, 21), QPointF(1.5, 21)}));
    knockOut(p, [&] { exclamation(p, Qt::black, 12, 14, 9, 2.2); });
}

void person(QPainter& p, const QColor& c) {
    fill(p, c);
    p.drawEllipse(QPointF(12, 7), 4.5, 4.5);
    QPainterPath shoulders;
    shoulders.moveTo(3, 22);
    shoulders.cubicTo(3, 15, 7.5, 13, 12, 13);
    shoulders.cubicTo(16.5, 13, 21, 15, 21, 22);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
}

using Drawing = void (*)(QPainter&, const QColor&);

// A plain function pointer is enough because the lambdas in the table capture nothing. The names
// view string literals, which last as long as the program.
struct Entry {
    std::string_view name;
    Drawing draw;
};

// The size must equal the number of rows: a spare one would have an empty name and a null drawing,
// and looking up an empty name would then find it and call null.
const std::array<Entry, 16> symbols{{
    {"screen", monitor},
    {"screen-warning", monitorWithWarning},
    {"sharing", recordCircle},
    {"sharing-watched", recordCircleFill},
    {"address", [](QPainter& p, const QColor& c) { radioWaves(p, c, false); }},
    {"address-hidden", [](QPainter& p, const QColor& c) { radioWaves(p, c, true); }},
    {"password-busy", [](QPainter& p, const QColor& c) { lock(p, c, false, false); }},
    {"password-set", [](QPainter& p, const QColor& c) { lock(p, c, true, false); }},
    {"password-problem", [](QPainter& p, const QColor& c) { lock(p, c, true, true); }},
    {"password-none", key},
    {"expander-open", [](QPainter& p, const QColor& c) { chevron(p, c, true); }},
    {"expander-closed", [](QPainter& p, const QColor& c) { chevron(p, c, false); }},
    {"update", arrowDownCircle},
    {"error", octagonWarning},
    {"warning", triangleWarning},
    {"viewer", person},
}};

// Names must match exactly, case included. The result points into the constant table, so it stays
// valid.
const Entry* find(std::string_view name) {
    for (const Entry& entry : symbols)
        if (entry.name == name) return &entry;
    return nullptr;
}

} // namespace

bool knows(std::string_view name) {
    return find(name) != nullptr;
}

void paint(QPainter& painter, std::string_view name, const QRectF& square, const QColor& colour) {
    const Entry* entry = find(name);
    // Leaves the painter untouched for an unknown name, which is why render() then returns its
    // blank image.
    if (!entry) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(square.topLeft());
    // Pen widths scale too: a square 48 wide doubles everything, so a 1.8 line becomes 3.6. Moving
    // to the corner comes first, as the offset is in the caller's units and must not be scaled.
    painter.scale(square.width() / grid, square.height() / grid);
    entry->draw(painter, colour);
    painter.restore();
}

QImage render(std::string_view name, int pixels, const QColor& colour) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the drawings cover only part of it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, name, QRectF(0, 0, pixels, pixels), colour);
    return image;
}

QImage faded(const QImage& picture, double opacity) {
    QImage image(picture.size(), QImage::Format_ARGB32_Premultiplied);
    // Must be set before painting, so that both images have the same logical size. A 40-pixel
    // picture at ratio 2 is 20 wide and fills the copy exactly.
    image.setDevicePixelRatio(picture.devicePixelRatio());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setOpacity(opacity);
    painter.drawImage(0, 0, picture);
    return image;
}

} // namespace quenmire::tray_qt::SymbolPainter
