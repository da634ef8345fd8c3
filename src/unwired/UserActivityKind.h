#pragma once

// Neither program uses this: display and lock-state watching is not wired into a share.

#include <string>

namespace quenmire::unwired {

// The two kinds of user activity the power manager tells apart; the values
// are the ones it takes.
enum class UserActivityKind { local = 0, remote = 1 };

// "local" or "remote".
std::string text(UserActivityKind type);

} // namespace quenmire::unwired
