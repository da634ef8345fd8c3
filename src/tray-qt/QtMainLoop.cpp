#include "tray-qt/QtMainLoop.h"

#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <utility>

namespace quenmire::tray_qt {

QtMainLoop::QtMainLoop() : context_(std::make_unique<QObject>()) {}

QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::post(std::function<void()> work) {
    bool wake = false;
    {
        std::lock_guard hold(queue_->lock);
        queue_->work.push_back(std::move(work));
        wake = !queue_->woken;
        queue_->woken = true;
    }
    if (wake) {
        QMetaObject::invokeMethod(
            context_.get(), [queue = queue_] { drain(*queue); }, Qt::QueuedConnection);
    }
}

void QtMainLoop::drain(Queue& queue) {
    std::deque<std::function<void()>> due;
    {
        std::lock_guard hold(queue.lock);
        due.swap(queue.work);
        queue.woken = false;
    }
    // Work may post more; that comes with the next wake-up, after this.
    for (auto& work : due)
        work();
}

void QtMainLoop::after(double seconds, std::function<void()> work) {
    const auto delay =
        std::chrono::milliseconds(std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 1000) : 0);
    // A timer is started on the thread that owns it: hop there first.
    post([context = context_.get(), delay, work = std::move(work)]() mutable {
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(work));
    });
}

} // namespace quenmire::tray_qt
