#include "server/LinuxCommand.h"
#include "server/Uses.h"

#include "password/PasswordSetup.h"
#include "support/ServerVersion.h"

namespace quenmire::server::LinuxCommand {

std::optional<int> run(const CommandLine& options, const Console& console, const Environment& environment) {
    if (options.problem) {
        Console::write(console.errors,
                       "quenmire-server: " + *options.problem + "\nusage: " + CommandLine::usage + "\n");
        return 2;
    }
    if (std::holds_alternative<CommandLine::Version>(options.mode)) {
        Console::write(console.output, ServerVersion::commandLine() + "\n");
        return 0;
    }
    if (std::holds_alternative<CommandLine::Setup>(options.mode)) {
        return PasswordSetup::run(console, environment);
    }
    return std::nullopt;
}

} // namespace quenmire::server::LinuxCommand
