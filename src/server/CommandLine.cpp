/*
 * Reads the arguments into either a mode or a one-line problem: a single known switch sets the
 * mode, and whatever is left over is refused.
 */
#include "server/CommandLine.h"

#include <algorithm>
#include <array>

namespace quenmire::server {

namespace {

// Each entry needs its own branch in the constructor; one listed only here would be refused by the
// last message even when given alone.
const std::array<std::string, 3> switches{"--synthetic", "--setup", "--version"};

bool isSwitch(const std::string& argument) {
    return std::find(switches.begin(), switches.end(), argument) != switches.end();
}

} // namespace

CommandLine::CommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return;
    if (arguments.size() == 1) {
        const std::string& only = arguments.front();
        if (only == "--synthetic") {
            mode = Server{true};
            return;
        }
        if (only == "--setup") {
            mode = Setup{};
            return;
        }
        if (only == "--version") {
            mode = Version{};
            return;
        }
    }
    for (const auto& argument : arguments) {
        if (!isSwitch(argument)) {
            problem = argument + " is not an option; nothing was started";
            return;
        }
    }
    // Only two or more arguments, all known switches, get this far, such as "--setup --setup".
    std::string all;
    for (const auto& argument : arguments)
        all += (all.empty() ? "" : " ") + argument;
    problem = all + ": one of --synthetic, --setup and --version, once; nothing was started";
}

} // namespace quenmire::server
