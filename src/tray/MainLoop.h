#pragma once

#include <functional>

namespace quenmire::tray {

// The application's main thread. The controller and the panel's state live
// on it and are touched nowhere else; every other thread hands its work over
// through post or after.
//
// Both calls may be made from any thread. The work runs later on the main
// thread, in the order it was handed over (for after, in the order of the
// times it falls due); neither call ever runs the work before returning.
class MainLoop {
  public:
    virtual ~MainLoop() = default;
    // Both may be called from any thread; work runs later on the main thread, in order.
    virtual void post(std::function<void()> work) = 0;
    virtual void after(double seconds, std::function<void()> work) = 0;
};

} // namespace quenmire::tray
