/*
 * Builds the key events of a chord and decides from the server's platform whether to offer
 * Ctrl+Alt+Del.
 */
#include "unwired/KeyChord.h"

namespace quenmire::unwired::KeyChord {

std::vector<Event> events(std::span<const std::uint32_t> keysyms) {
    std::vector<Event> sent;
    sent.reserve(keysyms.size() * 2);
    for (std::uint32_t keysym : keysyms)
        sent.push_back({keysym, true});
    // Control, Alt, Delete are released as Delete, Alt, Control, six events in all.
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
        sent.push_back({*it, false});
    return sent;
}

bool isControlAltDeleteOffered(std::optional<viewer::ServerPlatform> platform) {
    return !platform || platform->value() == viewer::ServerPlatform::windows;
}

} // namespace quenmire::unwired::KeyChord
