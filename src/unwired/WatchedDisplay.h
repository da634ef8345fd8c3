#pragma once

// Neither program uses this: display and lock-state watching is not wired into a share.

#include "unwired/DisplayStatus.h"
#include "unwired/UserActivityKind.h"

#include <functional>
#include <optional>

namespace quenmire::unwired {

// A watched display and its login session: whether the display sleeps,
// whether the session's screen is locked, and when the display changes; and
// a way to declare user activity, which wakes a sleeping display and
// restarts the idle timer.
class WatchedDisplay {
  public:
    using OnChange = std::function<void(DisplayStatus)>;

    virtual ~WatchedDisplay() = default;

    virtual DisplayStatus status() = 0;
    // None when it cannot be told.
    virtual std::optional<bool> locked() = 0;
    virtual bool saverRunning() = 0;
    // Told each new status; set it before start().
    virtual const OnChange& onChange() const = 0;
    virtual void setOnChange(OnChange action) = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool declareUserActive(UserActivityKind type) = 0;
};

} // namespace quenmire::unwired
