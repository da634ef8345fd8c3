/*
 * Checks a diagnostic command line in two separate ways: the constructor reads the self-test's
 * options into flags, while serverArgumentProblem() vets a line that does not ask for the
 * self-test. Problems are found before flags are set, so a value with a problem keeps its default
 * flags and should not be run.
 */
#include "editions/macos/MacWakeSelftestOptions.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quenmire::macos {

namespace {

constexpr std::array<std::string_view, 8> knownOptions = {"--wake-selftest", "--check",     "--live",
                                                          "--pointer",       "--locked",    "--idle",
                                                          "--remote-only",   "--local-only"};

} // namespace

MacWakeSelftestOptions::MacWakeSelftestOptions(const std::vector<std::string>& arguments) {
    auto given = [&](std::string_view option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    for (const std::string& argument : arguments) {
        // The first unknown argument ends the reading, and later ones are not reported.
        if (std::find(knownOptions.begin(), knownOptions.end(), argument) == knownOptions.end()) {
            problem = "unknown option " + argument;
            return;
        }
    }
    if (given("--remote-only") && given("--local-only")) {
        problem = "--remote-only and --local-only together leave nothing to try";
        return;
    }
    local = !given("--remote-only");
    remote = !given("--local-only");
    pointer = given("--pointer");
    locked = given("--locked");
    idle = given("--idle");
    // Here live stays false while pointer, locked and idle keep what was asked, so those flags
    // mean nothing without live.
    if (given("--live") && given("--check")) {
        notes.push_back("--check and --live: --check wins, and nothing is changed");
    } else if (given("--live")) {
        live = true;
    } else if (pointer || locked || idle) {
        notes.push_back(
            "--pointer, --locked and --idle add to a --live run; without --live nothing is changed");
    }
}

std::optional<std::string>
MacWakeSelftestOptions::serverArgumentProblem(const std::vector<std::string>& arguments) {
    // A self-test line passes whatever else it holds; judging the rest is left to the constructor.
    if (std::find(arguments.begin(), arguments.end(), "--wake-selftest") != arguments.end())
        return std::nullopt;
    for (const std::string& argument : arguments) {
        if (argument != "--synthetic" && argument != "--scroll")
            return argument + " is not an option without --wake-selftest; nothing was started";
    }
    return std::nullopt;
}

} // namespace quenmire::macos
