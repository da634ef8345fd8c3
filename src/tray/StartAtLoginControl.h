#pragma once

#include "tray/StartAtLoginValues.h"

#include <functional>
#include <optional>

namespace quenmire::tray {

// The registration of the start-at-login entry with the system. The synchronous
// calls block for as long as the system takes and return the failure, if
// any; the completion of the asynchronous unregister may run on any thread.
class StartAtLoginControl {
  public:
    using Completion = std::function<void(std::optional<StartAtLogin::Failure>)>;

    virtual ~StartAtLoginControl() = default;

    virtual StartAtLogin::Status status() = 0;
    virtual std::optional<StartAtLogin::Failure> registerEntry() = 0;
    virtual std::optional<StartAtLogin::Failure> unregister() = 0;
    virtual void unregister(Completion completion) = 0;
    // Whether registering starts the agent's copy at once, which then takes
    // over from this copy; otherwise it starts only at the next login.
    virtual bool startsWhenRegistered() const { return true; }
};

} // namespace quenmire::tray
