#pragma once

#include "support/Environment.h"

namespace RemoteFramebufferServer {

// The environment as the editions' decisions take it: names to values.
using Environment = Support::Environment;

// This process's environment, read once when called. Call it from the
// program's main thread before other threads may change the environment.
Environment processEnvironment();

} // namespace RemoteFramebufferServer
