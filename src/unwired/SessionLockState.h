#pragma once

// Neither program uses this: display and lock-state watching is not wired into a share.

namespace quenmire::unwired {

// Whether the login session's screen is locked, as logind's lock hint says.
enum class SessionLockState { unlocked, locked };

} // namespace quenmire::unwired
