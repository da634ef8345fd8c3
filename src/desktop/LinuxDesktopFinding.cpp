/*
 * Puts a finding into words: a short refusal for viewers, longer advice for the log, and a compact
 * form that names the case and its fields. Each method tries the variant's cases in turn, and an
 * X11 finding has neither refusal nor advice. The `from` text is more than wording, because its
 * beginning also tells whether the display came from the environment.
 */
#include "desktop/LinuxDesktopFinding.h"

#include "desktop/LinuxDesktopSession.h"

namespace quenmire::desktop::LinuxDesktopSession {

namespace {

// The desktop sessions that run on X11, named for whoever reads the advice.
constexpr const char* x11Sessions = "an Xorg session of a desktop, where the distribution still ships one, "
                                    "or the X11 session of a desktop such "
                                    "as MATE or Xfce, where one is installed";

std::string optionalText(const std::optional<std::string>& text) {
    return text ? *text : "none";
}

} // namespace

// The first three refusals are fixed texts. An uncapturable screen adds its own `why` and then a
// full stop, so `why` should not end with one.
std::optional<std::string> Finding::refusal() const {
    if (std::holds_alternative<Wayland>(value)) return waylandRefusal;
    if (std::holds_alternative<NoDisplay>(value)) return noDisplayRefusal;
    if (std::holds_alternative<Unopened>(value)) return unopenedRefusal;
    if (const auto* uncapturable = std::get_if<Uncapturable>(&value))
        return std::string(uncapturableRefusal) + uncapturable->why + ".";
    return std::nullopt;
}

// The finding's `from` and `why` are set into the middle of sentences, so they have to read as
// phrases without closing punctuation. A `from` of "logind session 2 is a Wayland session" follows
// the opening colon and is ended by the full stop after it.
std::optional<std::string> Finding::advice() const {
    if (const auto* wayland = std::get_if<Wayland>(&value))
        return "not sharing this screen: " + wayland->from +
               ". This version of the server shares X11 desktop sessions only, and a Wayland session is not "
               "shared: from one it would capture a black screen, and its input would reach only X11 apps. "
               "To "
               "share this screen, log out and log back in to a desktop session that runs on X11, if the "
               "login "
               "screen's session menu offers one: " +
               x11Sessions +
               ". The server shares it automatically once you do (it keeps watching for an X11 session while "
               "it "
               "waits). Each viewer that connects is told why.";
    if (const auto* none = std::get_if<NoDisplay>(&value))
        return "not sharing this screen: no X11 desktop to share -- " + none->why +
               ". This version of the server shares X11 desktop sessions only, not Wayland ones. It shares "
               "automatically once someone logs in to an X11 desktop session at this computer (it keeps "
               "watching "
               "while it waits), if the login screen's session menu offers one: " +
               x11Sessions + ". Each viewer that connects is told why.";
    if (const auto* unopened = std::get_if<Unopened>(&value))
        return "not sharing this screen: found the X display " + unopened->display + " (from " +
               unopened->from +
               ") but could not open it -- no X server is there, or it will not let this user in. If this is "
               "an "
               "X11 session whose X authority the service does not have, from a terminal in that desktop "
               "session "
               "run: systemctl --user import-environment DISPLAY XAUTHORITY (or "
               "dbus-update-activation-environment "
               "--systemd DISPLAY XAUTHORITY), which the service reads at its next look, with no restart; or "
               "run "
               "quenmire-server there by hand. Each viewer that connects is told why.";
    if (const auto* uncapturable = std::get_if<Uncapturable>(&value))
        return "not sharing this screen: the X display " + uncapturable->display + " (from " +
               uncapturable->from + ") cannot be captured -- " + uncapturable->why +
               ". Each viewer that connects is told why.";
    return std::nullopt;
}

// Depends on the labels that `finding` writes: "DISPLAY from the user's service manager" gives
// true, "logind session 2, an X11 session" gives false. Rewording the start of such a label would
// change which ownership rule `foreignDisplay` applies.
bool Finding::displayFromEnvironment() const {
    const auto* x11 = std::get_if<X11>(&value);
    return x11 && x11->from.starts_with("DISPLAY");
}

// For an X11 finding, "none" after a variable's field means there is nothing to adopt; the process
// may well have that variable set already.
std::string Finding::description() const {
    if (const auto* x11 = std::get_if<X11>(&value))
        return "x11(display: " + x11->display + ", from: " + x11->from +
               ", authority: " + optionalText(x11->authority) + ", desktop: " + optionalText(x11->desktop) +
               ", configHome: " + optionalText(x11->configHome) + ")";
    if (const auto* wayland = std::get_if<Wayland>(&value)) return "wayland(from: " + wayland->from + ")";
    if (const auto* none = std::get_if<NoDisplay>(&value)) return "noDisplay(" + none->why + ")";
    if (const auto* uncapturable = std::get_if<Uncapturable>(&value))
        return "uncapturable(display: " + uncapturable->display + ", from: " + uncapturable->from +
               ", why: " + uncapturable->why + ")";
    // The one case left by now. A new alternative in the variant needs its own branch above, or
    // `std::get` throws here.
    const auto& unopened = std::get<Unopened>(value);
    return "unopened(display: " + unopened.display + ", from: " + unopened.from + ")";
}

} // namespace quenmire::desktop::LinuxDesktopSession
