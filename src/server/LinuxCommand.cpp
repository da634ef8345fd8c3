/*
 * Handles the outcomes of the command line that end without a server, giving an exit status for
 * each, and leaves the rest to the caller.
 */
#include "server/LinuxCommand.h"

#include "password/PasswordSetup.h"
#include "support/ServerVersion.h"

namespace quenmire::server::LinuxCommand {

using support::Console;
using support::Environment;

std::optional<int> run(const CommandLine& options, const Console& console, const Environment& environment) {
    // Tested before the mode, which stays at its default of Server when the arguments are refused;
    // otherwise a mistyped switch would start the server.
    if (options.problem) {
        Console::write(console.errors,
                       "quenmire-server: " + *options.problem + "\nusage: " + CommandLine::usage + "\n");
        return 2;
    }
    if (std::holds_alternative<CommandLine::Version>(options.mode)) {
        Console::write(console.output, support::ServerVersion::commandLine() + "\n");
        return 0;
    }
    if (std::holds_alternative<CommandLine::Setup>(options.mode)) {
        return password::PasswordSetup::run(console, environment);
    }
    return std::nullopt;
}

} // namespace quenmire::server::LinuxCommand
