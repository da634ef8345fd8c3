#pragma once

#include "sharing/IdleInhibitor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quenmire::sharing {

// Holds at most two inhibitions, both named with `reason`: logind's idle
// inhibitor against idle system sleep, and the desktop's screen-saver
// inhibitor against the display going dark while someone watches. Each call
// returns whether the inhibition is held after it. Failures never
// stop anything: they become lines for `onState`, and the next request to
// hold one tries again. A failed release forgets the inhibition. Dropping
// the holder releases what it still holds, system first, silently.
//
// Threads: any thread. Its lock is only ever taken inside the sharing host's;
// `onState` is called after it is released.
class KeepAwake final {
  public:
    using StateAction = std::function<void(const std::string& line)>;

    KeepAwake(std::string reason, std::shared_ptr<IdleInhibitor> inhibitor);
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    bool keepSystemAwake(bool on);
    bool keepDisplayOn(bool on);
    // Receives the failure lines; settable at any time.
    void setOnState(StateAction action);

    const std::string& reason() const { return reason_; }

  private:
    using Take = std::unique_ptr<IdleInhibitor::Hold> (IdleInhibitor::*)(const std::string& why);

    bool set(bool on, const char* what, Take take, std::unique_ptr<IdleInhibitor::Hold> KeepAwake::*field);

    const std::string reason_;
    const std::shared_ptr<IdleInhibitor> inhibitor_;
    std::mutex lock_;
    std::unique_ptr<IdleInhibitor::Hold> system_;
    std::unique_ptr<IdleInhibitor::Hold> display_;
    StateAction onState_;
};

} // namespace quenmire::sharing
