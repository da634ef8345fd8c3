#pragma once

#include "support/Environment.h"

#include <optional>
#include <string>

namespace quenmire::support {

// The user's configuration folder by the XDG base-directory rule, and the
// XDG_CONFIG_HOME that was passed over because it is not absolute.
struct ConfigHome {
    std::string path;
    std::optional<std::string> ignored;
    bool operator==(const ConfigHome&) const = default;
};

// XDG_CONFIG_HOME when it is absolute, else `home` + "/.config". Pure; any
// thread.
ConfigHome configHome(const Environment& environment, const std::string& home);

} // namespace quenmire::support
