#pragma once

#include "password/Uses.h"
#include <cstdint>

// The keychain result codes the system names. Each equals the platform
// keychain's code of the same meaning; the Linux calls map the Secret
// Service's errors onto them, so the resume decisions and their texts hold
// whichever store answered.
namespace quenmire::password::SecretStoreStatus {

inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t userCanceled = -128;
inline constexpr std::int32_t notAvailable = -25291;
inline constexpr std::int32_t authFailed = -25293;
inline constexpr std::int32_t noSuchCollection = -25294;
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t interactionNotAllowed = -25308;
inline constexpr std::int32_t missingEntitlement = -34018;

} // namespace quenmire::password::SecretStoreStatus
