/*
 * Turns a display status into its text and back, and groups the statuses that count as dark.
 */
#include "unwired/DisplayStatus.h"

namespace quenmire::unwired {

std::string text(DisplayStatus status) {
    switch (status) {
    case DisplayStatus::off:
        return "off";
    case DisplayStatus::on:
        return "on";
    case DisplayStatus::dimmed:
        return "dimmed";
    case DisplayStatus::unknown:
        break;
    }
    return "unknown";
}

std::optional<DisplayStatus> displayStatus(std::string_view text) {
    // Comparing against text() keeps both directions in step; a new status must be added to this
    // list to be parsed.
    for (DisplayStatus status :
         {DisplayStatus::off, DisplayStatus::on, DisplayStatus::dimmed, DisplayStatus::unknown}) {
        if (text == unwired::text(status)) return status;
    }
    return std::nullopt;
}

bool isDark(DisplayStatus status) {
    return status == DisplayStatus::off || status == DisplayStatus::dimmed;
}

} // namespace quenmire::unwired
