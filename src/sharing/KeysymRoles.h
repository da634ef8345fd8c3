#pragma once

#include "sharing/Uses.h"
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quenmire::sharing {

// What an X keysym from a viewer's key event is to the sharing host: a
// modifier key, a key that types no character (editing, navigation, keypad
// and function keys), a character, a lock or level key that the host keeps
// from the X server, or nothing known. The X server's keyboard map, not
// this, decides which key types it. Pure; any thread.
namespace KeysymRoles {

enum class Modifier { shift, control, alt, super };

struct ModifierKey {
    Modifier modifier;
    bool operator==(const ModifierKey&) const = default;
};
struct FixedKey {
    bool operator==(const FixedKey&) const = default;
};
struct CharacterKey {
    char32_t scalar;
    bool operator==(const CharacterKey&) const = default;
};
// A lock or level key: Caps Lock, Shift Lock, Num Lock, Scroll Lock,
// ISO_Level3_Shift and Mode_switch. A viewer's lock state is its own, and
// the level a character needs comes with its keysym.
struct ConsumedKey {
    bool operator==(const ConsumedKey&) const = default;
};
struct UnknownKey {
    bool operator==(const UnknownKey&) const = default;
};

using Role = std::variant<ModifierKey, FixedKey, CharacterKey, ConsumedKey, UnknownKey>;

Role role(std::uint32_t keysym);
// The character a keysym types: the printable Latin-1 keysyms and the
// Unicode keysyms (but neither controls nor surrogates); none otherwise.
std::optional<char32_t> character(std::uint32_t keysym);

// The log form of a role: "modifierKey(alt)", "characterKey(U+41)".
std::string description(const Role& role);

} // namespace KeysymRoles

} // namespace quenmire::sharing
