/*
 * Decides whether the owner of an X server rules out sharing its display, and returns the reason
 * as text, or nothing when the owner is no obstacle. The check is stricter for a display named by
 * a DISPLAY variable than for one named by logind.
 */
#include "desktop/LinuxDesktopSession.h"

namespace quenmire::desktop::LinuxDesktopSession {

std::optional<std::string> foreignDisplay(const Finding& finding, std::optional<std::uint32_t> serverOwner,
                                          std::uint32_t me) {
    const auto* x11 = std::get_if<Finding::X11>(&finding.value);
    if (!x11) return std::nullopt;
    const auto where = "the X server at " + x11->display + " (from " + x11->from + ") belongs to ";
    const auto meText = std::to_string(me);
    if (finding.displayFromEnvironment()) {
        // An absent owner never equals `me`, so a server without a known local user is refused
        // here too.
        if (serverOwner == me) return std::nullopt;
        std::string owner;
        if (!serverOwner)
            owner = "a remote host (its X server has no local user)";
        else if (*serverOwner == 0)
            owner =
                "the system (its X server runs as root -- a display manager's Xorg, which does not say whose "
                "desktop it is)";
        else
            owner = "uid " + std::to_string(*serverOwner);
        return where + owner + ", not to this user (uid " + meText +
               "), so it is not shared. Start the server from inside the desktop session, or log in so "
               "logind "
               "names the session; it then shares automatically.";
    }
    // With `me` 1000, owner 0 or an unknown owner passes here, while 1001 is refused.
    if (!serverOwner || *serverOwner == me || *serverOwner == 0) return std::nullopt;
    return where + "uid " + std::to_string(*serverOwner) + " -- neither this user (uid " + meText +
           ") nor the system -- so it is not that session's X server, and is not shared.";
}

} // namespace quenmire::desktop::LinuxDesktopSession
