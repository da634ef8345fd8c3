#pragma once

#include "support/Environment.h"

#include <functional>
#include <optional>
#include <string>

namespace quenmire::server {

// How a person at this computer runs this very program from a shell: by
// its name where PATH finds this program under that name, else by its own
// path, quoted for the shell where it needs that. The server's words name
// commands ("quenmire-server --setup", "run quenmire-server again", "start
// quenmire-server again with ..."); its log
// says them the way that works, so that a server built and started by
// scripts/run, which is not on PATH, names its own path. A value.
struct ProgramCommand {
    static constexpr const char* name = "quenmire-server";

    // What a person types to run the program.
    std::string program = name;

    // This process's program (/proc/self/exe), looked for along the PATH
    // of `environment`.
    static ProgramCommand ofThisProgram(const support::Environment& environment);
    // The choice itself: `self` is the program's own resolved path (none
    // when unknown), `pathList` the PATH value, and `resolve` gives the
    // resolved path of an executable file, or none.
    static ProgramCommand
    choose(const std::optional<std::string>& self, const std::optional<std::string>& pathList,
           const std::function<std::optional<std::string>(const std::string&)>& resolve);

    // `line` with every command that names the program by name said as
    // `program`.
    std::string said(const std::string& line) const;

    bool operator==(const ProgramCommand&) const = default;
};

} // namespace quenmire::server
