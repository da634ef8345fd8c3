#pragma once

#include "editions/windows/WindowsSASLiveCheck.h"

#include <cstdint>
#include <string>
#include <variant>

namespace quenmire::windows {

// Follows the input desktop after the self-test's Ctrl+Alt+Del request:
// waits for the secure desktop (Winlogon) to appear, says when to inject
// Escape to take it down, and words the result and the tool's exit code.
// One per live test; fed readings by one thread.
struct SecureDesktopDismissal {
    using DesktopReading = WindowsSASLiveCheck::DesktopReading;

    static constexpr double appearWithin = 5;
    static constexpr double returnWithin = 2;
    static constexpr int escapesAtMost = 2;

    struct Outcome {
        struct Dismissed {
            int escapes = 0;
            double after = 0;
            bool operator==(const Dismissed&) const = default;
        };
        struct NeverAppeared {
            int looks = 0;
            bool operator==(const NeverAppeared&) const = default;
        };
        struct NotSeen {
            int unreadable = 0;
            int looks = 0;
            std::uint32_t error = 0;
            bool operator==(const NotSeen&) const = default;
        };
        struct NotBack {
            int escapes = 0;
            DesktopReading last;
            bool operator==(const NotBack&) const = default;
        };
        std::variant<Dismissed, NeverAppeared, NotSeen, NotBack> value;
        bool operator==(const Outcome&) const = default;
    };

    struct Watching {
        bool operator==(const Watching&) const = default;
    };
    struct Escaped {
        bool operator==(const Escaped&) const = default;
    };
    using Phase = std::variant<Outcome, Watching, Escaped>;

    struct Step {
        struct KeepLooking {
            bool operator==(const KeepLooking&) const = default;
        };
        struct InjectEscape {
            bool operator==(const InjectEscape&) const = default;
        };
        std::variant<Outcome, KeepLooking, InjectEscape> value;
        bool operator==(const Step&) const = default;
    };

    // Arm (make the request) only while the input desktop is "Default".
    static bool mayArm(const DesktopReading& reading);

    explicit SecureDesktopDismissal(double armed) : armedAt(armed) {}
    // The next step after a reading taken at `at` seconds.
    Step look(const DesktopReading& reading, double at);

    static std::string describe(const Outcome& outcome);
    static int exitCode(const Outcome& outcome);

    double armedAt;
    Phase phase = Watching{};
    int looks = 0;
    int unreadable = 0;
    std::uint32_t lastError = 0;
    double firstEscape = 0;
    double lastEscape = 0;
    int escapes = 0;
};

} // namespace quenmire::windows
