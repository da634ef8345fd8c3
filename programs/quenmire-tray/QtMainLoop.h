#pragma once

#include "QuenmireServerApp/MainLoop.h"

#include <QObject>

#include <memory>

namespace QuenmireServerApp {

// The application's main loop as Qt's: work posted from any thread runs on
// the thread that made the loop (the GUI thread) through its event queue,
// delayed work through a single-shot timer started there. Work still queued
// when the loop goes is dropped with it.
class QtMainLoop final : public MainLoop {
  public:
    // Made on the GUI thread.
    QtMainLoop();
    ~QtMainLoop() override;
    QtMainLoop(const QtMainLoop&) = delete;
    QtMainLoop& operator=(const QtMainLoop&) = delete;

    void post(std::function<void()> work) override;
    void after(double seconds, std::function<void()> work) override;

  private:
    // Lives on the GUI thread; queued calls are delivered to it.
    std::unique_ptr<QObject> context_;
};

} // namespace QuenmireServerApp
