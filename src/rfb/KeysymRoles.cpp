#include "rfb/KeysymRoles.h"

#include "support/Overloaded.h"

#include <cstdio>

namespace quenmire::rfb::KeysymRoles {

namespace {

bool isConsumed(std::uint32_t keysym) {
    switch (keysym) {
    case 0xFFE5: // Caps_Lock
    case 0xFFE6: // Shift_Lock
    case 0xFF7F: // Num_Lock
    case 0xFF14: // Scroll_Lock
    case 0xFE03: // ISO_Level3_Shift
    case 0xFE11: // ISO_Level5_Shift
    case 0xFF7E: // Mode_switch
        return true;
    default:
        return false;
    }
}

// Keys that type no character and whose keysym the keyboard map holds as
// it is: space, editing and navigation keys, the keypad's keys other than
// KP_Begin, and F1 to F20.
bool isFixed(std::uint32_t keysym) {
    switch (keysym) {
    case 0x0020: // space
    case 0xFF08: // BackSpace
    case 0xFF09: // Tab
    case 0xFE20: // ISO_Left_Tab
    case 0xFF0A: // Linefeed
    case 0xFF0B: // Clear
    case 0xFF0D: // Return
    case 0xFF1B: // Escape
    case 0xFFFF: // Delete
    case 0xFF63: // Insert
    case 0xFF6A: // Help
    case 0xFF67: // Menu
    case 0xFF8D: // KP_Enter
    case 0xFFAA: // KP_Multiply
    case 0xFFAB: // KP_Add
    case 0xFFAC: // KP_Separator
    case 0xFFAD: // KP_Subtract
    case 0xFFAE: // KP_Decimal
    case 0xFFAF: // KP_Divide
    case 0xFFBD: // KP_Equal
        return true;
    default:
        break;
    }
    return (keysym >= 0xFF50 && keysym <= 0xFF57) ||                     // Home to End
           (keysym >= 0xFF95 && keysym <= 0xFF9F && keysym != 0xFF9D) || // the keypad's, not KP_Begin
           (keysym >= 0xFFB0 && keysym <= 0xFFB9) ||                     // KP_0 to KP_9
           (keysym >= 0xFFBE && keysym <= 0xFFD1);                       // F1 to F20
}

const char* name(Modifier modifier) {
    switch (modifier) {
    case Modifier::shift:
        return "shift";
    case Modifier::control:
        return "control";
    case Modifier::alt:
        return "alt";
    case Modifier::super:
        return "super";
    }
    return "?";
}

} // namespace

std::optional<Modifier> modifier(std::uint32_t keysym) {
    switch (keysym) {
    case 0xFFE1: // Shift_L
    case 0xFFE2:
        return Modifier::shift;
    case 0xFFE3: // Control_L
    case 0xFFE4:
        return Modifier::control;
    case 0xFFE7: // Meta_L
    case 0xFFE8:
    case 0xFFE9: // Alt_L
    case 0xFFEA:
        return Modifier::alt;
    case 0xFFEB: // Super_L
    case 0xFFEC:
    case 0xFFED: // Hyper_L
    case 0xFFEE:
        return Modifier::super;
    default:
        return std::nullopt;
    }
}

bool isMeta(std::uint32_t keysym) {
    return keysym == 0xFFE7 || keysym == 0xFFE8;
}

bool isAltGrOfOtherSystems(std::uint32_t keysym) {
    return keysym == 0xFFEA; // Alt_R
}

std::optional<char32_t> character(std::uint32_t keysym) {
    if ((keysym >= 0x21 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        return static_cast<char32_t>(keysym);
    if (keysym >= 0x1000020 && keysym <= 0x110FFFF) {
        const std::uint32_t value = keysym - 0x1000000;
        if ((value >= 0x7F && value <= 0x9F) || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
        return static_cast<char32_t>(value);
    }
    return std::nullopt;
}

Role role(std::uint32_t keysym) {
    if (auto held = modifier(keysym)) return ModifierKey{*held};
    if (isFixed(keysym)) return FixedKey{};
    if (isConsumed(keysym)) return ConsumedKey{};
    const auto scalar = character(keysym);
    if (!scalar) return UnknownKey{};
    // Only the Unicode keysym 0x1000020 gets here with a space.
    if (*scalar == U' ') return FixedKey{};
    return CharacterKey{*scalar};
}

std::string description(const Role& role) {
    return std::visit(
        support::Overloaded{
            [](const ModifierKey& key) { return std::string("modifierKey(") + name(key.modifier) + ")"; },
            [](const FixedKey&) { return std::string("fixedKey"); },
            [](const CharacterKey& key) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%X", static_cast<unsigned>(key.scalar));
                return "characterKey(" + std::string(code) + ")";
            },
            [](const ConsumedKey&) { return std::string("consumedKey"); },
            [](const UnknownKey&) { return std::string("unknownKey"); },
        },
        role);
}

} // namespace quenmire::rfb::KeysymRoles
