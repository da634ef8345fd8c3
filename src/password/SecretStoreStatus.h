#pragma once

#include "password/Uses.h"
#include <cstdint>

// The keychain result codes the system names. Each equals the platform
// keychain's code of the same meaning; the Linux calls map the Secret
// Service's errors onto them, so the resume decisions and their texts hold
// whichever store answered. Only `notAvailable` (no Secret Service to ask)
// and `noSuchCollection` (nowhere in it to put the item) mean that no
// keyring can keep the password at all; every other status is the keyring's
// answer, which stands.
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
// Any other failure of the store: an error the keyring gave that has no
// name here, or a store call that threw.
inline constexpr std::int32_t failed = -1;

} // namespace quenmire::password::SecretStoreStatus
