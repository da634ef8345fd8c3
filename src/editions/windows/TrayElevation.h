#pragma once

#include <optional>
#include <string>
#include <variant>

namespace quenmire::windows {

// What the Windows tray does when it starts with administrator rights: a
// viewer's keyboard and mouse must never reach windows that ask for them.
// Pure functions; any thread.
namespace TrayElevation {

// The system account, then the three Windows token elevation types.
enum class Token { system, full, limited, defaultToken };

struct Decision {
    struct Exit {
        std::string log;
        bool operator==(const Exit&) const = default;
    };
    struct RelaunchUnelevated {
        std::string log;
        bool operator==(const RelaunchUnelevated&) const = default;
    };
    struct Run {
        bool operator==(const Run&) const = default;
    };
    std::variant<Exit, RelaunchUnelevated, Run> value;
    bool operator==(const Decision&) const = default;
};

Decision decide(Token token, bool relaunched);

// The line logged after trying to start the unelevated copy; `failure`
// absent on success.
std::string relaunchOutcome(const std::optional<std::string>& failure, bool startsAtSignIn);

} // namespace TrayElevation

} // namespace quenmire::windows
