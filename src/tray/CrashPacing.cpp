/*
 * Picks the pause to take after a number of quick crashes from the configured list of pauses.
 */
#include "tray/SharingAtLoginChoices.h"

#include <algorithm>

namespace quenmire::tray::SharingAtLogin {

double CrashPacing::pause(int afterQuickCrashes) const {
    if (pauses.empty()) return 0;
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // index.
    auto index = static_cast<std::size_t>(std::max(afterQuickCrashes, 0));
    // Counts past the end keep the last pause: with three pauses, a count of 7 uses index 2.
    return pauses[std::min(index, pauses.size() - 1)];
}

} // namespace quenmire::tray::SharingAtLogin
