#pragma once

// Neither program uses this: a record that a viewer built on this code keeps and reads.

#include "viewer/ServerPlatform.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quenmire::unwired {

// A chord of keys as the RFB key events that send it, and whether a viewer
// offers Ctrl+Alt+Del to a server. Pure functions; any thread.
namespace KeyChord {

struct Event {
    std::uint32_t keysym = 0;
    bool down = false;
    bool operator==(const Event&) const = default;
};

// Control_L, Alt_L, Delete.
inline constexpr std::array<std::uint32_t, 3> controlAltDelete = {0xFFE3, 0xFFE9, 0xFFFF};

// Each key pressed in order, then released in the reverse order.
std::vector<Event> events(std::span<const std::uint32_t> keysyms);

// True for a Windows server, and for one that does not say what it runs
// on; a macOS or Linux server has no use for the chord.
bool isControlAltDeleteOffered(std::optional<viewer::ServerPlatform> platform);

} // namespace KeyChord

} // namespace quenmire::unwired
