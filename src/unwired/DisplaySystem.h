#pragma once

// Neither program uses this: display and lock-state watching is not wired into a share.

#include "unwired/SessionLockState.h"
#include "unwired/UserActivityKind.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quenmire::unwired {

// What DisplayWatch asks of the platform: the login session's lock, the
// main display's sleep, user-activity assertions, and notices of the screen
// saver turning on and off. The platform layer implements it; tests fake it.
//
// Threads: any thread may call every member; the watcher calls the
// declaration with its own lock held, so it must not call back into the
// watcher.
class DisplaySystem {
  public:
    struct Declaration {
        // 0 on success.
        std::int32_t result = 0;
        // The assertion that now stands for the activity.
        std::uint32_t assertionID = 0;
    };
    using Notified = std::function<void()>;
    // Names one observer; 0 names none.
    using ObserverToken = std::uint64_t;

    // The notices of the display going dark and lighting up again.
    static constexpr const char* screenSaverOn = "the X screen saver turning on";
    static constexpr const char* screenSaverOff = "the X screen saver turning off";

    virtual ~DisplaySystem() = default;

    // Whether the current login session's screen is locked (logind's lock
    // hint); none outside a login session or with the display gone.
    virtual std::optional<SessionLockState> lockState() = 0;
    virtual bool mainDisplayAsleep() = 0;
    // Declares user activity of `type` under `name`, renewing `assertionID`
    // (0 for a new one).
    virtual Declaration declareUserActivity(const std::string& name, UserActivityKind type,
                                            std::uint32_t assertionID) = 0;
    // 0 on success.
    virtual std::int32_t releaseAssertion(std::uint32_t assertionID) = 0;

    // Calls `notified`, on the posting thread, for each notice `name`
    // (`screenSaverOn`, `screenSaverOff`). A platform without such notices
    // keeps the default, which never calls; the once-a-second look finds
    // every change all the same.
    virtual ObserverToken addObserver(const std::string& name, Notified notified);
    virtual void removeObserver(ObserverToken token);
};

} // namespace quenmire::unwired
