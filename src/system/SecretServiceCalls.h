#pragma once

#include "password/SecretItemCalls.h"
#include "password/SharingPasswordStore.h"
#include "support/Environment.h"

#include <memory>
#include <string>

namespace quenmire::system {

// The keyring's item calls over the desktop's Secret Service (through
// libsecret), on the session bus, in the default collection. The item is
// found by its "service" and "account" attributes and carries the label.
// The Secret Service replaces an item with the same attributes when one is
// stored, so an addition and an update are the same store call.
//
// Errors become the keyring answers the resume decisions know
// (password::KeyringAnswer): no Secret Service to reach (no session bus,
// nobody serving or starting the name) `notAvailable`; when storing, no
// collection to put the item in (none made yet, and the one the keyring
// would make was not made) `noCollection`; a locked collection, or an
// unlock prompt nobody answered within `timeLimit`, `locked`; a prompt the
// person dismissed `declined`; access refused `refused`; no such item
// `itemNotFound`; any other error `failed`. A read or removal that finds the
// item only locked (its unlock prompt dismissed, which the library reports
// as no item) answers `locked`, never `itemNotFound`.
//
// Every call gives up after `timeLimit` seconds: a prompt nobody answers
// would otherwise hold the serial read queue, and every later read behind
// it, for the rest of the run. Any thread may call; each call blocks.
namespace SecretServiceCalls {

inline constexpr double defaultTimeLimit = 60;

password::SecretItemCalls make(double timeLimit = SecretServiceCalls::defaultTimeLimit);

} // namespace SecretServiceCalls

// The store the Linux edition keeps its password in: the keyring item
// through the Secret Service, with the owner-only password file (which holds
// the password in the clear, guarded by its mode 0600 and its checks) where
// the Secret Service cannot keep the item: none answers on the session bus,
// or the one that answers has no collection to put it in. Where both hold a
// password they hold the same one (see FallbackPasswordStore). Throws
// ServerPasswordFile::Problem when the file cannot be had (no home folder).
std::shared_ptr<password::SharingPasswordStore> linuxPasswordStore(const support::Environment& environment);

} // namespace quenmire::system
