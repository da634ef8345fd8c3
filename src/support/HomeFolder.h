#pragma once

#include "support/Uses.h"
#include <optional>
#include <string>

namespace quenmire::support {

// The home folder that the password database gives the process's real user,
// if it has one (the entry as stored: neither checked nor tidied). Any thread.
std::optional<std::string> passwordDatabaseHome();

} // namespace quenmire::support
