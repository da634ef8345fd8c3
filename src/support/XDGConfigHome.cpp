/*
 * Picks the configuration folder: an empty variable counts as unset, while a relative one also
 * gives the fallback but is handed back, so that the caller can mention it.
 */
#include "support/XDGConfigHome.h"

namespace quenmire::support {

ConfigHome configHome(const Environment& environment, const std::string& home) {
    const auto fallback = home + "/.config";
    const auto named = environment.find("XDG_CONFIG_HOME");
    if (named == environment.end() || named->second.empty()) return {fallback, std::nullopt};
    if (named->second.starts_with("/")) return {named->second, std::nullopt};
    return {fallback, named->second};
}

} // namespace quenmire::support
