#pragma once

#include "sharing/PowerAsserting.h"
#include "sharing/PowerManagement.h"
#include "sharing/Uses.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quenmire::sharing {

// Holds at most two power assertions, one against idle system sleep and one
// against idle display sleep, both named with `reason`. Failures never stop
// anything: they become lines for `onState`, and the next request to hold
// an assertion tries again. A failed release forgets the assertion.
// Dropping the holder releases what it still holds, system first, silently.
//
// Threads: any thread. Its lock is only ever taken inside the sharing host's;
// `onState` is called after it is released.
class KeepAwake final : public PowerAsserting {
  public:
    KeepAwake(std::string reason, std::shared_ptr<PowerManagement> power);
    ~KeepAwake() override;
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    bool keepSystemAwake(bool on) override;
    bool keepDisplayOn(bool on) override;
    void setOnState(StateAction action) override;

    const std::string& reason() const { return reason_; }

  private:
    bool set(bool on, const std::string& type, std::optional<std::uint32_t> KeepAwake::*field);

    const std::string reason_;
    const std::shared_ptr<PowerManagement> power_;
    std::mutex lock_;
    std::optional<std::uint32_t> system_;
    std::optional<std::uint32_t> display_;
    StateAction onState_;
};

} // namespace quenmire::sharing
