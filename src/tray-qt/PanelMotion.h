#pragma once

#include <QEasingCurve>

// How the panel moves when its content changes: a critically damped spring
// that answers in 0.2 s, run as an easing curve over the time it takes to
// come to rest. Motion runs only where a person can see it: never while the
// panel is hidden, and never when the desktop asks for less motion (then
// every change shows at once).
namespace quenmire::tray_qt::PanelMotion {

// The spring comes within a thousandth of its end in this time.
inline constexpr int springMilliseconds = 300;

QEasingCurve spring();

} // namespace quenmire::tray_qt::PanelMotion
