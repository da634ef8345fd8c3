#pragma once

#include "desktop/LinuxDesktopFinding.h"
#include "desktop/LinuxDesktopSessionInputs.h"
#include "support/Environment.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenmire::desktop {

// Which X11 desktop the Linux server shares, and where that answer came
// from: decided from logind's sessions, the user service manager's
// environment with this service's unit settings, and the process's own
// environment, all gathered by the caller. Logind's chosen session wins over
// every environment variable. Also the texts that go with a finding, and the
// test that refuses an X server belonging to someone else.
//
// Pure functions over values: any thread may call them.
namespace LinuxDesktopSession {

// The variables that describe a desktop session, in the order they are
// merged.
inline constexpr std::array<const char*, 6> sessionVariables = {
    "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XDG_CONFIG_HOME"};

// The refusals that viewers are sent.
inline constexpr const char* waylandRefusal =
    "This computer's desktop is a Wayland session, and this version of Quenmire Server shares X11 desktop "
    "sessions only. It shares automatically once someone at the computer logs out and back in to an X11 "
    "session, where the login screen offers one.";
inline constexpr const char* noDisplayRefusal =
    "Quenmire Server found no X11 desktop to share on this computer. It shares automatically once someone at "
    "the computer logs in to an X11 desktop session; this version does not share a Wayland session.";
inline constexpr const char* unopenedRefusal =
    "Quenmire Server found an X11 desktop on this computer but could not open it. Someone at the computer "
    "can "
    "see why in the server's log, and start it from inside that desktop session.";
// Followed by what the screen lacks, and a full stop.
inline constexpr const char* uncapturableRefusal =
    "Quenmire Server found the X11 desktop on this computer, but its screen cannot be captured: ";

// The main decision. `uid` is the user the server runs as, `environment`
// the process's own environment.
Finding finding(const Logind& logind, std::uint32_t uid, const support::Environment& environment,
                const ManagerEnvironment& manager);

// The environment that a process the service manager started now would
// see: `own`, with the session variables taken from the unit's settings or
// else the manager's environment (and removed when neither has them, or
// when the unit unsets them).
support::Environment environment(const support::Environment& own, const support::Environment& manager,
                                 const UnitEnvironment& unit);

// NAME=VALUE strings as a map, split at the first "="; a string without
// "=" or with an empty name is skipped; a later name replaces an earlier.
support::Environment parse(const std::vector<std::string>& environmentBlock);

// The manager's process identifier when this process was started directly
// by it: `managerPID` as a decimal 32-bit integer, greater than 1 and equal
// to `parent`; otherwise none.
std::optional<std::int32_t> spawningManager(const std::optional<std::string>& managerPID,
                                            std::int32_t parent);

// The logind session to share, or none when there is none or no telling.
std::optional<Session> choose(const std::vector<Session>& sessions, std::uint32_t uid,
                              const std::optional<std::string>& display);

// Why the X server that an X11 finding names is not shared, because it
// belongs to someone else (`serverOwner`, none when it has no local owner);
// none when sharing it is fine or the finding is not X11.
std::optional<std::string> foreignDisplay(const Finding& finding, std::optional<std::uint32_t> serverOwner,
                                          std::uint32_t me);

} // namespace LinuxDesktopSession

} // namespace quenmire::desktop
