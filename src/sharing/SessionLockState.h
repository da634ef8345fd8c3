#pragma once

namespace quenmire::sharing {

// Whether the login session's screen is locked, as logind's lock hint says.
enum class SessionLockState { unlocked, locked };

} // namespace quenmire::sharing
