#pragma once

#include "support/Environment.h"

#include <functional>
#include <optional>
#include <string>

namespace quenmire::support {

// The home folder that the password database gives the process's real user,
// if it has one (the entry as stored: neither checked nor tidied). Any thread.
std::optional<std::string> passwordDatabaseHome();

// Where the home folder comes from when "HOME" gives none.
using HomeLookup = std::function<std::optional<std::string>()>;

// The home folder: "HOME" when it is absolute, else what `home` gives when
// that is. None when neither gives an absolute home.
std::optional<std::string> homeFolder(const Environment& environment,
                                      const HomeLookup& home = passwordDatabaseHome);

} // namespace quenmire::support
