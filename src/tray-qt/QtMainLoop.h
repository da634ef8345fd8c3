#pragma once

#include "tray/MainLoop.h"

#include <QObject>

#include <deque>
#include <memory>
#include <mutex>

namespace quenmire::tray_qt {

// The application's main loop as Qt's: work posted from any thread runs on
// the thread that made the loop (the GUI thread), delayed work through a
// single-shot timer started there. Posted work waits in a queue of this
// loop's own, under its mutex, and Qt's event queue only carries the
// wake-up, so what the work captured is handed over under a lock of ours.
// Work still queued when the loop goes is dropped with it.
class QtMainLoop final : public tray::MainLoop {
  public:
    // Made on the GUI thread.
    QtMainLoop();
    ~QtMainLoop() override;
    QtMainLoop(const QtMainLoop&) = delete;
    QtMainLoop& operator=(const QtMainLoop&) = delete;

    void post(std::function<void()> work) override;
    void after(double seconds, std::function<void()> work) override;

  private:
    struct Queue {
        std::mutex lock;
        std::deque<std::function<void()>> work;
        // A wake-up is on its way to the GUI thread.
        bool woken = false;
    };
    static void drain(Queue& queue);

    const std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    // Lives on the GUI thread; wake-ups and timers are delivered to it.
    std::unique_ptr<QObject> context_;
};

} // namespace quenmire::tray_qt
