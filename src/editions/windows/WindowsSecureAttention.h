#pragma once

#include "editions/windows/WindowsEventSecurity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace quenmire::windows {

// Ctrl+Alt+Del for a viewer of a Windows PC. The session worker, whose
// sessions see the viewer's keys, asks by signalling a named event; the
// system service, which may call SendSAS, decides and acts. This holds the
// agreement, the pacing on both sides, the service's decision and its log
// lines; the Windows calls are the caller's, passed in. Pure; any thread.
namespace WindowsSecureAttention {

inline constexpr const char* eventName = "Global\\QuenmireServer.SecureAttention";
// The event's security descriptor: SYSTEM and Administrators only.
inline constexpr const char* eventSDDL = WindowsEventSecurity::serviceAndAdministrators;

// The SoftwareSASGeneration policy value in words; absent is "not configured".
std::string policyDescription(std::optional<std::uint32_t> softwareSASGeneration);
// True for 1 (services) and 3 (services and Ease of Access applications).
bool servicesMaySimulate(std::optional<std::uint32_t> softwareSASGeneration);

// At most one request taken per interval, and at most one dropped request
// reported per interval. A plain value: its owner serialises the requests.
struct Pacing {
    static constexpr double workerInterval = 1;
    static constexpr double serviceInterval = 0.9;

    struct Decision {
        struct Drop {
            bool report = false;
            bool operator==(const Drop&) const = default;
        };
        struct Take {
            bool operator==(const Take&) const = default;
        };
        std::variant<Drop, Take> value;
        bool operator==(const Decision&) const = default;
    };

    explicit Pacing(double everySeconds = workerInterval) : interval(everySeconds) {}
    Decision request(double at);

    double interval;
    std::optional<double> lastTaken;
    std::optional<double> lastReported;
};

struct ServiceOutcome {
    struct TooSoon {
        bool report = false;
        bool operator==(const TooSoon&) const = default;
    };
    struct NotAllowed {
        std::optional<std::uint32_t> softwareSASGeneration;
        bool operator==(const NotAllowed&) const = default;
    };
    struct NotConsole {
        std::uint32_t workerSession = 0;
        std::optional<std::uint32_t> console;
        bool operator==(const NotConsole&) const = default;
    };
    struct NoWorker {
        bool operator==(const NoWorker&) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    struct Send {
        bool operator==(const Send&) const = default;
    };
    std::variant<TooSoon, NotAllowed, NotConsole, NoWorker, Unavailable, Send> value;
    bool operator==(const ServiceOutcome&) const = default;
};

using ReadPolicy = std::function<std::optional<std::uint32_t>()>;
using ReadConsoleSession = std::function<std::optional<std::uint32_t>()>;

// The service's decision on one signal, the first matching rule winning:
// paced, the policy, a worker, the console's session, SendSAS loaded. The
// readers are called only when a rule needs them, each at most once. A
// taken request counts against the pacing even when a later rule refuses it.
ServiceOutcome serviceOutcome(Pacing& pacing, double at, const ReadPolicy& softwareSASGeneration,
                              std::optional<std::uint32_t> workerSession,
                              const ReadConsoleSession& consoleSession, bool sendSASAvailable);

std::string notConsoleLine(std::uint32_t workerSession, std::optional<std::uint32_t> consoleSession);
std::string sentLine(std::uint32_t session);
// The service's line for each outcome for the worker in `workerSession`;
// none for a dropped request that is not to be reported.
std::optional<std::string> logLine(const ServiceOutcome& outcome, std::optional<std::uint32_t> workerSession,
                                   double interval = Pacing::serviceInterval);

} // namespace WindowsSecureAttention

} // namespace quenmire::windows
