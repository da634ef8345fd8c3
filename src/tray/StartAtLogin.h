#pragma once

#include "tray/SharingAtLoginLaunch.h"
#include "tray/SharingSettings.h"
#include "tray/StartAtLoginControl.h"
#include "tray/StartAtLoginValues.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The start-at-login entry's names and the rules for turning start at login on and
// off, keeping the registration current with the running build and its
// place, and counting other running copies. The rules run on the main
// thread; the controller carries their outcomes out.
namespace quenmire::tray::StartAtLogin {

inline constexpr const char* applicationId = "com.quenmirelabs.viewer.server";
inline constexpr const char* label = "com.quenmirelabs.viewer.server.agent";

// Why start at login cannot be turned on, or none when it can.
// `passwordBeingSaved`: a save is under way; `savedIn`: where the password
// saved before is kept, where known.
std::optional<Unavailable> unavailable(bool passwordSaved, bool passwordInUseSaved,
                                       const SharingAtLogin::Choices& choices,
                                       bool passwordBeingSaved = false,
                                       const std::optional<password::PasswordPlace>& savedIn = std::nullopt);

// Turning on: the agent's own copy only takes its earlier "off" back; a
// person's copy stores the wish with the build and path, then writes the
// entry, taking the change back when that fails.
TurnedOn turnOn(SharingAtLogin::Role role, SharingSettings& settings, StartAtLoginControl& control,
                bool passwordSaved, bool passwordInUseSaved, const std::string& build,
                const std::string& path, const SharingAtLogin::Choices& choices,
                bool passwordBeingSaved = false,
                const std::optional<password::PasswordPlace>& savedIn = std::nullopt);

// Turning off: the wish goes first, whatever follows; a person's copy
// unregisters, the agent's copy leaves that to its ending.
TurnedOff turnOff(SharingAtLogin::Role role, SharingSettings& settings, StartAtLoginControl& control,
                  const SharingAtLogin::Choices& choices);

// Removes the entry and forgets the build and path. No entry counts as
// success; a failure is returned and changes nothing.
std::optional<Failure> unregister(StartAtLoginControl& control, SharingSettings& settings);

// The upkeep of the registration at a launch.
Maintenance maintenance(SharingAtLogin::Role role, const SharingAtLogin::Saved& saved, const Status& status,
                        const std::string& build, const std::string& path,
                        const SharingAtLogin::Choices& choices);

// Registering again: unregister, pause, record the build and path, register.
// `after` runs work that many seconds later on the caller's queue; every
// completion goes through it.
using After = std::function<void(double seconds, std::function<void()> work)>;
void reRegister(const std::shared_ptr<StartAtLoginControl>& control,
                const std::shared_ptr<SharingSettings>& settings, const std::string& build,
                const std::string& path, const SharingAtLogin::Choices& choices, const After& after,
                std::function<void(TurnedOn)> completion);

// Whether, once the wait for the agent's copy to take over has run out with
// this copy still running, the panel says that it has not started that way
// yet. Where registering starts the agent's copy, it would have taken over
// by now. Where it starts only at the next login (an autostart entry), the
// wait says nothing, unless the registration as it now stands cannot start
// it then: its program is gone or cannot be run (`cannotStart`), or the
// person switched it off in the desktop's settings (`switchedOff`).
bool agentNotStartedAfterWait(bool startsWhenRegistered, const Status& status);

// How many of `processes` are not `ownProcess`, each counted once.
int otherCopies(const std::vector<std::int32_t>& processes, std::int32_t ownProcess);

} // namespace quenmire::tray::StartAtLogin

namespace quenmire::tray::SharingAtLogin {

// The words the panel shows for start at login.
std::string message(const StartAtLogin::Unavailable& unavailable);
std::string messageForFailure(const StartAtLogin::Failure& failure);
std::optional<std::string> message(const StartAtLogin::TurnedOn& turnedOn);

inline constexpr const char* startAtLoginTitle = "Start at login";
inline constexpr const char* offFromNextLogin = "It won\u2019t start at the next login. Quit to stop it now.";
inline constexpr const char* notAllowedAtLogin =
    "Quenmire Server isn\u2019t allowed to start at login. Turn it on in your desktop\u2019s startup "
    "applications settings.";

} // namespace quenmire::tray::SharingAtLogin
