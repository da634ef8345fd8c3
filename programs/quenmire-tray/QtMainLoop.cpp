/*
 * Both ways in queue a call to context_, whose thread then runs it: post sends the work itself,
 * after sends a step that starts the timer.
 */
#include "QtMainLoop.h"

#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <utility>

namespace QuenmireServerApp {

QtMainLoop::QtMainLoop() : context_(std::make_unique<QObject>()) {}

QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void QtMainLoop::after(double seconds, std::function<void()> work) {
    // 0.25 becomes 250 ms; zero, negative, infinite and NaN delays become 0, which keeps llround
    // from values it cannot convert.
    const auto delay = std::chrono::milliseconds(
        std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 1000) : 0);
    // A timer is started on the thread that owns it: hop there first.
    QObject* context = context_.get();
    QMetaObject::invokeMethod(
        context,
        [context, delay, work = std::move(work)]() mutable {
            QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(work));
        },
        Qt::QueuedConnection);
}

} // namespace QuenmireServerApp
