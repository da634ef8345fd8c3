#pragma once

#include "rfb/FramebufferSource.h"

#include <exception>
#include <functional>

namespace quenmire::rfb {

// A frame source that must be started and stopped, such as a screen capture.
// The host that owns it uses these operations; sessions use only those of
// FramebufferSource.
//
// Threads: any thread may call every member; `onStopped` is called without
// the source's locks held, on a thread of the source's choosing.
class CaptureSource : public FramebufferSource {
  public:
    // Told the error with which capture ended by itself; empty means none.
    using StoppedAction = std::function<void(std::exception_ptr)>;

    // Begins capturing; throws the capture's error when it cannot.
    virtual void start() = 0;

    // Ends capturing; never fails, and a second call returns at once.
    virtual void stop() = 0;

    virtual StoppedAction onStopped() const = 0;
    virtual void setOnStopped(StoppedAction action) = 0;
};

} // namespace quenmire::rfb
