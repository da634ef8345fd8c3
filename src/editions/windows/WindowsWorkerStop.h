#pragma once

#include "editions/windows/WindowsEventSecurity.h"

#include "support/RandomBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::windows {

// How the Windows service asks its session worker to stop: a named event in
// the global namespace whose name the worker gets on its command line, the
// waits around it, and the log line of each way a stop ends. Creating the
// event and ending processes are the platform layer's. Pure; any thread.
namespace WindowsWorkerStop {

inline constexpr const char* argument = "--stop-event";
inline constexpr const char* namePrefix = "Global\\QuenmireServer.WorkerStop.";
// Seconds the service waits for the worker after signalling the event.
inline constexpr double grace = 5;
// The event's security descriptor: SYSTEM and Administrators only.
inline constexpr const char* eventSDDL = WindowsEventSecurity::serviceAndAdministrators;

struct Ending {
    struct Stopped {
        std::uint64_t milliseconds = 0;
        bool operator==(const Stopped&) const = default;
    };
    struct EndedAfterGrace {
        bool operator==(const EndedAfterGrace&) const = default;
    };
    struct EndedUnasked {
        bool operator==(const EndedUnasked&) const = default;
    };
    struct AlreadyExited {
        bool operator==(const AlreadyExited&) const = default;
    };
    std::variant<Stopped, EndedAfterGrace, EndedUnasked, AlreadyExited> value;
    bool operator==(const Ending&) const = default;
};

// namePrefix and a fresh random UUID in upper case.
std::string newEventName(const support::RandomSource& random = support::systemRandomBytes);
std::string workerArguments(const std::optional<std::string>& stopEvent);
// The event name the worker was given; absent unless it is namePrefix and a
// UUID.
std::optional<std::string> eventName(const std::vector<std::string>& arguments);
std::string describe(const Ending& ending);
std::string workerStopping(int viewers);

} // namespace WindowsWorkerStop

// How long the service pauses before starting a worker again when workers
// keep exiting soon after their launch: 5, 10, 20, 40, then 60 seconds, with
// the explanation logged once per run of quick exits. One per service; its
// owner serialises the calls.
struct WorkerRelaunchPacing {
    static constexpr double quickExit = 10;
    static constexpr double firstPause = 5;
    static constexpr double longestPause = 60;

    struct Step {
        std::optional<double> pause;
        std::optional<std::string> log;
        bool operator==(const Step&) const = default;
    };

    double next = firstPause;
    bool pacing = false;

    Step workerExited(double afterRunning);
    // A worker that ended because it was asked to (or was ended outright).
    void workerEnded(double afterRunning);

    bool operator==(const WorkerRelaunchPacing&) const = default;
};

} // namespace quenmire::windows
