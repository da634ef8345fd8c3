#pragma once

#include "server/CommandLine.h"
#include "support/Console.h"
#include "support/Environment.h"

#include <optional>

namespace quenmire::server {

// What "quenmire-server" does with its parsed command line, short of
// running the server. Runs on the caller's thread.
namespace LinuxCommand {

// A problem with the options goes to the errors descriptor with the usage
// line (exit status 2); --version prints the version (0); --setup runs the
// password dialogue. None when the options ask to run the server, which is
// the caller's to do.
std::optional<int> run(const CommandLine& options, const support::Console& console,
                       const support::Environment& environment);

} // namespace LinuxCommand

} // namespace quenmire::server
