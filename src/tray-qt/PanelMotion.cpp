#include "tray-qt/PanelMotion.h"

#include <cmath>
#include <numbers>

namespace quenmire::tray_qt::PanelMotion {

namespace {

constexpr double response = 0.2;

// A critically damped spring released from rest: 1 - (1 + wt) e^(-wt),
// scaled so that it ends exactly at 1 when the curve does.
double springAt(double seconds) {
    const double w = 2 * std::numbers::pi / response;
    return 1 - (1 + w * seconds) * std::exp(-w * seconds);
}

qreal springProgress(qreal progress) {
    const double duration = springMilliseconds / 1000.0;
    return springAt(progress * duration) / springAt(duration);
}

} // namespace

QEasingCurve spring() {
    QEasingCurve curve;
    curve.setCustomType(springProgress);
    return curve;
}

} // namespace quenmire::tray_qt::PanelMotion
