#pragma once

#include "tray/PanelActions.h"
#include "tray/PanelDecisions.h"
#include "tray/PanelTone.h"
#include "tray/ServerState.h"

#include <optional>
#include <string>
#include <vector>

// What each part of the share panel shows for a panel state, decided without
// the toolkit so that the views only lay it out. Pure functions of the
// state; main thread by use. The password row's own editor state is
// PasswordEditor's.
namespace quenmire::tray::SharePanelContent {

// The viewers of a share as dots: at most three, then "+" and the rest.
struct Presence {
    int dots = 0;
    std::optional<std::string> more;
    // "No one is connected yet", "1 person is viewing", "7 people are viewing".
    std::string text;
    bool operator==(const Presence&) const = default;
};

// The main card, which is the sharing switch.
struct HeroFace {
    ServerState::Hero hero = ServerState::Hero::off;
    std::string symbol;
    Tone symbolTone = Tone::secondary;
    std::string title;
    // The second line while off or blocked.
    std::optional<std::string> line;
    // The second line while on.
    std::optional<Presence> presence;
    // "View only" under the presence line: viewers can watch, not control.
    bool viewOnly = false;
    bool disabled = true;
    bool operator==(const HeroFace&) const = default;
};

struct IdentityLines {
    std::string heading;
    std::string serviceName;
    // While sharing: "or connect to …", or "No network address yet".
    std::optional<std::string> connectLine;
    bool operator==(const IdentityLines&) const = default;
};

// The password row's header and what it offers, for the editor open or not.
struct TrustFace {
    tray::PanelDecisions::PasswordRow row;
    // No password set and the editor closed: the header becomes a button
    // in the accent colour.
    bool callsForAction = false;
    std::string symbol;
    Tone symbolTone = Tone::secondary;
    // The row lies on orange at a low opacity.
    bool tinted = false;
    std::string chevron;
    bool offersEnterAgain = false;
    bool offersRemove = false;
    bool operator==(const TrustFace&) const = default;
};

using Action = std::function<void()> PanelActions::*;

struct ResumeRowFace {
    std::optional<std::string> message;
    bool operator==(const ResumeRowFace&) const = default;
};

// A warning, with the button that acts on it where there is one to offer:
// the desktop has no settings page of its own for the screen, the input,
// the network or the port, so those warnings only say what is wrong.
struct WarningRowFace {
    std::string symbol;
    Tone tint = Tone::orange;
    std::string message;
    std::string button;
    Action action = nullptr;
    bool operator==(const WarningRowFace&) const = default;
};

// The permission section's rows, in their order; empty while the
// permissions are healthy.
struct PermissionRows {
    std::optional<ResumeRowFace> resume;
    std::vector<WarningRowFace> warnings;
    bool operator==(const PermissionRows&) const = default;
};

inline constexpr const char* sharingTitle = "Sharing this computer\u2019s screen";
inline constexpr const char* offTitle = "Screen sharing";
inline constexpr const char* viewOnlyTag = "View only";
inline constexpr const char* passwordPlaceholder = "Set a password";
inline constexpr const char* saveButton = "Save";
inline constexpr const char* cancelButton = "Cancel";
inline constexpr const char* removePasswordButton = "Remove password";
inline constexpr const char* quitButton = "Quit Quenmire Server";
// While sharing unseen by DNS-SD: Avahi could not advertise the share.
inline constexpr const char* notVisibleWarning =
    "Not visible on your network yet \u2014 Avahi couldn\u2019t advertise Quenmire Server. Check that "
    "avahi-daemon is running; viewers can still connect by address.";

std::string offLine(const ServerState& state);
Presence presence(int viewerCount);
HeroFace heroFace(const ServerState& state);
// The state calls for the viewers symbol to pulse while someone watches,
// unless motion is reduced; PanelPulse says when it moves.
bool shouldPulse(const ServerState& state, bool reduceMotion);
IdentityLines identity(const ServerState& state);
TrustFace trustFace(const ServerState& state, bool editorOpen);
// "Quenmire Server 1.2.0 is available" while a newer version is offered.
std::optional<std::string> updateLine(const ServerState& state);
PermissionRows permissionRows(const ServerState& state);

} // namespace quenmire::tray::SharePanelContent
