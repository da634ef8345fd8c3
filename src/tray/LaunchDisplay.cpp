/*
 * Turns the launch environment and the result of trying to open the display into either a go-ahead
 * or one line of refusal.
 */
#include "tray/LaunchDisplay.h"

namespace quenmire::tray::LaunchDisplay {

namespace {

bool isSet(const support::Environment& environment, const std::string& name) {
    const auto found = environment.find(name);
    // A variable set to an empty string counts as not set.
    return found != environment.end() && !found->second.empty();
}

} // namespace

std::optional<std::string> refusal(const support::Environment& environment, const Unopenable& unopenable) {
    const std::string start = "quenmire-tray cannot start: no X display to show the tray on -- ";
    if (!isSet(environment, "DISPLAY")) {
        // WAYLAND_DISPLAY changes only the wording. A Wayland session that also has DISPLAY goes
        // on to the opening check.
        if (isSet(environment, "WAYLAND_DISPLAY"))
            return start +
                   "DISPLAY is not set in this Wayland session (WAYLAND_DISPLAY), and the tray needs an "
                   "X11 session or Xwayland";
        return start + "DISPLAY is not set";
    }
    // isSet has already found DISPLAY, so at cannot throw here.
    if (const auto why = unopenable(environment.at("DISPLAY"))) return start + *why;
    return std::nullopt;
}

} // namespace quenmire::tray::LaunchDisplay
