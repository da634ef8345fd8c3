#pragma once

#include "sharing/Uses.h"
#include <cstdint>
#include <string>

namespace quenmire::sharing {

// The power manager's result codes: 0 for success, otherwise an error code
// whose top bit is set (so it reads as a negative number).
using IOReturn = std::int32_t;
inline constexpr IOReturn ioReturnSuccess = 0;
// A general failure, such as no power manager to ask.
inline constexpr IOReturn ioReturnError = static_cast<IOReturn>(0xe00002bcU);
// An identifier that names no held assertion.
inline constexpr IOReturn ioReturnNotFound = static_cast<IOReturn>(0xe00002f0U);

// The power manager's named assertions: what keeps the computer or its
// display from idling into sleep while one is held. `type` is
// "PreventUserIdleSystemSleep" or "PreventUserIdleDisplaySleep", `level` 255
// for on, `name` the reason shown to people.
//
// Threads: any thread; implementations serialise their own calls.
class PowerManagement {
  public:
    virtual ~PowerManagement() = default;
    // On success stores the new assertion's identifier in `assertionID`.
    virtual IOReturn assertionCreateWithName(const std::string& type, std::uint32_t level,
                                             const std::string& name, std::uint32_t& assertionID) = 0;
    virtual IOReturn assertionRelease(std::uint32_t assertionID) = 0;
};

} // namespace quenmire::sharing
