#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::windows {

// The command line of the Windows diagnostic tool: the product's server or
// one of three self-tests. Strict: every argument must be known in its mode,
// none may repeat, and the modes' options do not mix. A pure value; printing
// the problem and the usage line, and exiting, are the tool's.
struct WindowsCommandLine {
    struct SASSelftest {
        bool live = false;
        bool console = false;
        std::optional<std::int64_t> holdEventSeconds;
        std::optional<std::string> consoleChildLog;
        bool operator==(const SASSelftest&) const = default;
    };
    struct Server {
        bool synthetic = false;
        bool operator==(const Server&) const = default;
    };
    struct DXGISelftest {
        bool operator==(const DXGISelftest&) const = default;
    };
    struct WakeSelftest {
        bool operator==(const WakeSelftest&) const = default;
    };
    using Mode = std::variant<Server, SASSelftest, DXGISelftest, WakeSelftest>;

    static constexpr std::int64_t holdEventLimit = 3600;
    static constexpr const char* usage =
        "vardrel [--synthetic]  |  vardrel --dxgi-selftest  |  vardrel --wake-selftest  |  vardrel "
        "--sas-selftest "
        "[--console] [--live]  |  vardrel --sas-selftest --hold-event SECONDS";

    WindowsCommandLine() = default;
    // The arguments after the program name.
    explicit WindowsCommandLine(const std::vector<std::string>& arguments);

    // The --sas-selftest options: every argument but --sas-selftest itself.
    void readSASSelftest(const std::vector<std::string>& arguments);

    // Left at the default when `problem` is present: test `problem` first.
    Mode mode = Server{};
    // Why nothing was started, as one line.
    std::optional<std::string> problem;

    bool operator==(const WindowsCommandLine&) const = default;
};

} // namespace quenmire::windows
