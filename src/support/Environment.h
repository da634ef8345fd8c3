#pragma once

#include <map>
#include <string>

namespace quenmire::support {

// A process environment as decisions take it: names to values.
using Environment = std::map<std::string, std::string>;

// This process's environment, read once when called. Call it from the
// program's main thread before other threads may change the environment.
Environment processEnvironment();

} // namespace quenmire::support
