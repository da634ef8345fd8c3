#pragma once

#include <functional>
#include <string>

namespace quenmire::sharing {

// Keeps the computer awake while it shares and its display lit while
// someone watches. Each call returns whether the assertion is held after it.
class PowerAsserting {
  public:
    using StateAction = std::function<void(const std::string& line)>;

    virtual ~PowerAsserting() = default;
    virtual bool keepSystemAwake(bool on) = 0;
    virtual bool keepDisplayOn(bool on) = 0;
    // Receives the failure lines; settable at any time.
    virtual void setOnState(StateAction action) = 0;
};

} // namespace quenmire::sharing
