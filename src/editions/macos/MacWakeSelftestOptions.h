#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quenmire::macos {

// The command line of the diagnostic tool on macOS: the display-wake
// self-test ("--wake-selftest") with its options, or a server run that takes
// only a choice of test picture. Reading gives flags, notes (what was asked
// for and has no effect) and at most one problem, which stops the run.
//
// A value; pure, for any thread.
struct MacWakeSelftestOptions {
    static constexpr const char* usage = "vardrel --wake-selftest [--check] [--live [--pointer] [--locked] "
                                         "[--idle] [--remote-only | --local-only]]";
    static constexpr const char* serverUsage = "vardrel [--synthetic | --scroll]";

    // False: a check that changes nothing.
    bool live = false;
    bool pointer = false;
    bool locked = false;
    bool idle = false;
    bool local = true;
    bool remote = true;
    std::vector<std::string> notes;
    std::optional<std::string> problem;

    MacWakeSelftestOptions() = default;
    // `arguments` without the program's own name.
    explicit MacWakeSelftestOptions(const std::vector<std::string>& arguments);

    // The problem with a command line that is not a self-test; none when it
    // is one, or names only test pictures.
    static std::optional<std::string> serverArgumentProblem(const std::vector<std::string>& arguments);

    bool operator==(const MacWakeSelftestOptions&) const = default;
};

} // namespace quenmire::macos
