#pragma once

#include "support/Uses.h"
#include "support/Environment.h"

namespace quenmire::support {

// The environment as the editions' decisions take it: names to values.
using Environment = support::Environment;

// This process's environment, read once when called. Call it from the
// program's main thread before other threads may change the environment.
Environment processEnvironment();

} // namespace quenmire::support
