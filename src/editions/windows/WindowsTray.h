#pragma once

#include "editions/windows/PortCheck.h"
#include "network/PortInUseError.h"
#include "network/PortOwner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quenmire::windows {

// The Windows notification-area application's decisions and every text it
// shows: whether to share at start, to step aside for an installed service or
// to report a port that another program holds, its menu choices, status
// lines, tooltip and notification. Limits count user-perceived characters.
// Pure functions over values; any thread.
namespace WindowsTray {

inline constexpr int titleLimit = 48;
inline constexpr int textLimit = 200;
inline constexpr int tooltipLimit = 127;

struct Service {
    struct Installed {
        std::optional<bool> running;
        bool operator==(const Installed&) const = default;
    };
    struct Unknown {
        std::uint32_t code = 0;
        bool operator==(const Unknown&) const = default;
    };
    struct NotInstalled {
        bool operator==(const NotInstalled&) const = default;
    };
    std::variant<Installed, Unknown, NotInstalled> state;

    bool isInstalled() const { return std::holds_alternative<Installed>(state); }
    bool operator==(const Service&) const = default;
};

struct Saved {
    bool configured = false;
    bool sharing = false;
    // The key of the last start failure shown in a notification.
    std::optional<std::string> reportedFailure;
    bool operator==(const Saved&) const = default;
};

struct Failure {
    std::variant<network::PortInUseError, std::string> error;

    explicit Failure(network::PortInUseError portInUse) : error(std::move(portInUse)) {}
    explicit Failure(std::string other) : error(std::move(other)) {}
    // portInUse from a PortInUseError, else the error's plain text.
    static Failure from(const std::exception& error);

    // Tells one failure from another across runs: "port 5900 svchost.exe",
    // "error <text>".
    std::string key() const;
    bool operator==(const Failure&) const = default;
};

struct Decision {
    struct DeferToService {
        std::optional<bool> running;
        bool operator==(const DeferToService&) const = default;
    };
    struct PortTaken {
        network::PortInUseError error;
        bool notify = false;
        bool operator==(const PortTaken&) const = default;
    };
    struct FirstRun {
        bool operator==(const FirstRun&) const = default;
    };
    struct Share {
        bool operator==(const Share&) const = default;
    };
    struct StayOff {
        bool operator==(const StayOff&) const = default;
    };
    std::variant<DeferToService, PortTaken, FirstRun, Share, StayOff> value;
    bool operator==(const Decision&) const = default;
};

// A menu entry.
struct ShareChoice {
    struct Share {
        bool checked = false;
        bool operator==(const Share&) const = default;
    };
    struct TryAgain {
        bool operator==(const TryAgain&) const = default;
    };
    struct StopTrying {
        bool operator==(const StopTrying&) const = default;
    };
    std::variant<Share, TryAgain, StopTrying> value;

    std::string title() const;
    bool operator==(const ShareChoice&) const = default;
};

Decision decide(const Service& service, const windows::PortCheck& port, const Saved& saved, bool atSignIn);
bool needsPortCheck(const Service& service, const Saved& saved);
bool shouldNotify(const Failure& failure, const Saved& saved, bool userAsked);
Saved savedAfterFailedStart(const Saved& saved, const Failure& failure);

std::vector<std::string> statusLines(bool sharing, int viewers, bool hasPassword,
                                     const std::optional<Failure>& failure, const std::string& ownProgram);
std::vector<ShareChoice> shareChoices(bool sharing, const std::optional<Failure>& failure);

std::string tooltip(const std::string& text);
std::string tooltip(const std::vector<std::string>& statusLines, const std::optional<Failure>& failure);

struct Notification {
    std::string title;
    std::string text;
    bool operator==(const Notification&) const = default;
};
Notification notification(const Failure& failure, const std::string& ownProgram);

std::string serviceInstalledMessage(std::optional<bool> running);
std::string holder(const std::optional<network::PortOwner>& owner, const std::string& ownProgram);

} // namespace WindowsTray

} // namespace quenmire::windows
