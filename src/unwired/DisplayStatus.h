#pragma once

// Neither program uses this: display and lock-state watching is not wired into a share.

#include <optional>
#include <string>
#include <string_view>

namespace quenmire::unwired {

// The main display's state as a watcher sees it.
enum class DisplayStatus { off, on, dimmed, unknown };

// "off", "on", "dimmed" or "unknown".
std::string text(DisplayStatus status);
// Exactly one of the four texts above; none for anything else.
std::optional<DisplayStatus> displayStatus(std::string_view text);
// Off or dimmed.
bool isDark(DisplayStatus status);

} // namespace quenmire::unwired
