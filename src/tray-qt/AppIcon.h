#pragma once

#include <QIcon>
#include <QImage>

#include <array>

class QPainter;

namespace quenmire::tray_qt {

// The application's own icon, for its window, its menu entry and its
// autostart entry: the screen symbol in white on a rounded blue square.
// Drawn here alone, so that the installed pictures (made from it at build
// time, scalable and at every usual size) and the window's icon agree. GUI
// thread.
namespace AppIcon {

// The sizes in pixels at which it is installed and given to the window.
inline constexpr std::array<int, 8> sizes{16, 22, 24, 32, 48, 64, 128, 256};

// The icon's name in the icon theme, which is also the application's
// desktop entry's name.
const char* name();

// Draws the icon into the square of side `side` at the painter's origin.
// Uses no clearing, so an SVG painter takes it as it is.
void paint(QPainter& painter, double side);
QImage render(int pixels);

// The installed icon when the theme has it, else the icon drawn here.
QIcon icon();

} // namespace AppIcon

} // namespace quenmire::tray_qt
