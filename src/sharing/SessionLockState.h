#pragma once

#include "sharing/Uses.h"
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace quenmire::sharing {

// A value of the login session's dictionary. `double` stands for a number
// object, whose boolean value is whether it is non-zero.
using SessionValue = std::variant<bool, std::int32_t, std::int64_t, double, std::string>;
// The login session's dictionary: text keys, values of any kind.
using SessionDictionary = std::map<std::string, SessionValue>;

// Readers of the login session's dictionary. Pure, for any thread.
namespace SessionLockState {

// The keys the platform fills in: whether the screen is locked, and since
// when.
inline constexpr const char* lockedKey = "ScreenIsLocked";
inline constexpr const char* lockedSinceKey = "ScreenLockedTime";

// Whether the session's screen is locked: none without a dictionary or when
// the flag is of a kind that says nothing; false when there is no flag.
std::optional<bool> locked(const std::optional<SessionDictionary>& dictionary);
// Since when the screen is locked, in the dictionary's seconds; none when
// that is not there or not a number.
std::optional<double> lockedSince(const std::optional<SessionDictionary>& dictionary);

} // namespace SessionLockState

} // namespace quenmire::sharing
