#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenmire::windows {

// Keeps the Windows tray's restart-after-crash from becoming a loop. Each
// start reads a small record of recent restarts (a JSON file), decides whether
// the tray registers for restart once more, what it logs, and whether its
// menu shows that automatic restart is paused. The Windows calls that carry a
// decision out are the caller's. Pure functions and values; any thread.
struct CrashLoopGuard {
    // Restarts within this span (seconds) count.
    static constexpr double window = 600;
    // The count of restarts within the window at which restart pauses.
    static constexpr int bound = 3;

    enum class Start { restarted, person };

    // Time stamps (seconds on a wall clock that means the same on every
    // run), oldest first, of the restarts within the window.
    struct Record {
        std::vector<double> restarts;

        Record() = default;
        explicit Record(std::vector<double> stamps) : restarts(std::move(stamps)) {}
        // The record in `data`; absent data or data that does not decode
        // (invalid JSON, no "restarts", a non-numeric stamp) is the empty one.
        static Record decoding(const std::optional<std::string>& data);
        // {"restarts":[...]}, with no pretty printing.
        std::string encoded() const;

        bool operator==(const Record&) const = default;
    };

    struct Decision {
        Record record;
        bool registerForRestart = false;
        bool paused = false;
        std::optional<std::string> log;

        bool operator==(const Decision&) const = default;
    };

    static Decision decide(Start start, double now, const Record& record);

    // Reads the record at `recordFile`, decides, and stores the new record
    // atomically. A failure to read counts as no earlier restarts; a failure
    // to store is ignored and the decision stands.
    static Decision apply(Start start, double now, const std::string& recordFile);

    static std::optional<std::string> pausedMenuLine(bool paused);

    // "first", "second", "third", else the digits and "th" (4th, 21th).
    static std::string ordinal(int n);
};

// The fixed recovery plan with which Windows restarts the failed service.
struct ServiceFailureActions {
    // In the service control manager's own numbering (0 to 3).
    enum class Action : std::uint32_t { none = 0, restart = 1, reboot = 2, runCommand = 3 };

    struct Step {
        Action action = Action::none;
        std::uint32_t delayMilliseconds = 0;
        bool operator==(const Step&) const = default;
    };

    std::uint32_t resetPeriodSeconds = 0;
    std::vector<Step> steps;
    bool onNonCrashFailures = false;

    bool operator==(const ServiceFailureActions&) const = default;

    static const ServiceFailureActions service;
};

} // namespace quenmire::windows
