#pragma once

#include "support/Uses.h"
#include <map>
#include <string>

namespace quenmire::support {

// A process environment as decisions take it: names to values.
using Environment = std::map<std::string, std::string>;

} // namespace quenmire::support
