#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quenmire::windows {

// Whether the Ctrl+Alt+Del self-test may run here, must be relaunched into
// the console's session as the system account, or is refused with a reason,
// from the facts the tool gathered. Pure; any thread.
namespace WindowsSASLiveCheck {

// The input desktop: its name ("Default", "Winlogon"), or the Windows error
// of a failed reading.
struct DesktopReading {
    struct Named {
        std::string name;
        bool operator==(const Named&) const = default;
    };
    struct Unreadable {
        std::uint32_t error = 0;
        bool operator==(const Unreadable&) const = default;
    };
    std::variant<Named, Unreadable> value;
    bool operator==(const DesktopReading&) const = default;
};

struct Facts {
    bool isLocalSystem = false;
    std::optional<std::uint32_t> softwareSASGeneration;
    bool serviceInstalled = false;
    bool serviceRunning = false;
    bool sendSASAvailable = false;
    std::optional<std::uint32_t> processSession;
    std::optional<std::uint32_t> consoleSession;
    std::optional<bool> consoleLocked;
    std::optional<std::string> windowStation;
    DesktopReading inputDesktop;
    bool operator==(const Facts&) const = default;
};

struct Decision {
    struct Relaunch {
        std::uint32_t session = 0;
        bool operator==(const Relaunch&) const = default;
    };
    struct Refuse {
        std::string reason;
        bool operator==(const Refuse&) const = default;
    };
    struct Report {
        bool operator==(const Report&) const = default;
    };
    struct Trigger {
        bool operator==(const Trigger&) const = default;
    };
    std::variant<Relaunch, Refuse, Report, Trigger> value;
    bool operator==(const Decision&) const = default;
};

// `relaunched` is true in the copy that a relaunch started; it never
// relaunches again.
Decision decide(const Facts& facts, bool live, bool console, bool relaunched);

} // namespace WindowsSASLiveCheck

} // namespace quenmire::windows
