#include "editions/windows/WindowsKeyMap.h"

namespace quenmire::windows::WindowsKeyMap {

std::optional<Modifier> modifier(std::uint32_t keysym) {
    switch (keysym) {
    case 0xFFE1: // Shift_L
    case 0xFFE2: // Shift_R
        return Modifier::shift;
    case 0xFFE3: // Control_L
    case 0xFFE4: // Control_R
        return Modifier::control;
    case 0xFFE7: // Meta_L
    case 0xFFE8: // Meta_R
    case 0xFFE9: // Alt_L
        return Modifier::alt;
    case 0xFE03: // ISO_Level3_Shift
    case 0xFF7E: // Mode_switch
    case 0xFFEA: // Alt_R
        return Modifier::altGr;
    case 0xFFEB: // Super_L
    case 0xFFEC: // Super_R
        return Modifier::superKey;
    default:
        return std::nullopt;
    }
}

} // namespace quenmire::windows::WindowsKeyMap
