#include "desktop/LinuxDesktopSessionInputs.h"

namespace quenmire::desktop::LinuxDesktopSession {

bool Session::isGraphical() const {
    return type == "x11" || type == "wayland" || type == "mir";
}

std::string Logind::description() const {
    if (const auto* sessions = std::get_if<Sessions>(&value))
        return "sessions(" + std::to_string(sessions->sessions.size()) + ")";
    return "unavailable(" + std::get<Unavailable>(value).reason + ")";
}

std::string ManagerEnvironment::description() const {
    if (const auto* unavailable = std::get_if<Unavailable>(&value))
        return "unavailable(" + unavailable->reason + ")";
    if (std::holds_alternative<Answered>(value)) return "environment";
    return "notAsked";
}

} // namespace quenmire::desktop::LinuxDesktopSession
