#pragma once

#include "sharing/SharingHost.h"
#include "tray/HostRequest.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quenmire::tray {

// What the controller asks of a sharing host: its name and status, its
// password, a start of the screen's share and a stop. The production one
// wraps SharingHost (MainScreenHost); tests drive a fake.
//
// Threads: every member may be called from any thread. The callbacks run on
// the host's threads: `onStatus` under the host's lock (it must only hand
// the record on), `onLog` with each line as it stands. Both are set once,
// before the first start.
class SharingHostControl {
  public:
    using Status = sharing::SharingHost::Status;
    using Failure = sharing::SharingHost::Failure;
    // Told how a start ended: none when the share runs (or one already
    // ran), else why it failed. A start overtaken by a stop, a password
    // change or a newer start reports nothing.
    using StartDone = std::function<void(const std::optional<Failure>& failure)>;

    virtual ~SharingHostControl() = default;

    virtual std::string serviceName() const = 0;
    virtual Status currentStatus() const = 0;
    virtual void setOnStatus(std::function<void(const Status& status)> onStatus) = 0;
    virtual void setOnLog(std::function<void(const std::string& line)> onLog) = 0;
    // None (or empty) shares with no password at all, which the host refuses.
    virtual void setPassword(std::optional<std::string> password) = 0;
    // Starts sharing the screen off the calling thread and returns at once;
    // `done` runs on the thread of the start.
    virtual void start(StartDone done) = 0;
    virtual void stop() = 0;
};

} // namespace quenmire::tray
