#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::server {

// The command line of "quenmire-server": at most one switch. A pure value;
// printing the problem and the usage line, and exiting, are the caller's.
struct CommandLine {
    struct Server {
        bool synthetic = false;
        bool operator==(const Server&) const = default;
    };
    struct Setup {
        bool operator==(const Setup&) const = default;
    };
    struct Version {
        bool operator==(const Version&) const = default;
    };
    using Mode = std::variant<Server, Setup, Version>;

    static constexpr const char* usage =
        "quenmire-server [--synthetic], quenmire-server --setup, or quenmire-server --version";

    // The arguments after the program name.
    explicit CommandLine(const std::vector<std::string>& arguments);
    CommandLine(Mode parsed, std::optional<std::string> refused)
        : mode(std::move(parsed)), problem(std::move(refused)) {}

    // The default mode when `problem` is present: test `problem` first.
    Mode mode = Server{};
    // Why the arguments were not acceptable, as one line.
    std::optional<std::string> problem;

    bool operator==(const CommandLine&) const = default;
};

} // namespace quenmire::server
