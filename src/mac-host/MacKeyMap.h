#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace RemoteFramebufferServer {

// What an X keysym from a viewer's key event does on the sharing host: a
// modifier key, a key with a fixed key code (editing, navigation, keypad and
// function keys), a character typed through the keyboard layout, a lock or
// level key that injects nothing, or nothing known. Key codes are the host's
// virtual key codes. Pure and independent of the keyboard layout; any thread.
namespace MacKeyMap {

enum class Modifier { shift, control, option, command };

// The event flag of a held modifier.
std::uint64_t flag(Modifier modifier);

struct ModifierKey {
    Modifier modifier;
    std::uint16_t code;
    bool operator==(const ModifierKey&) const = default;
};
struct FixedKey {
    std::uint16_t code;
    bool needsShift;
    bool operator==(const FixedKey&) const = default;
};
struct CharacterKey {
    char32_t scalar;
    bool operator==(const CharacterKey&) const = default;
};
struct ConsumedKey {
    bool operator==(const ConsumedKey&) const = default;
};
struct UnknownKey {
    bool operator==(const UnknownKey&) const = default;
};

using Role = std::variant<ModifierKey, FixedKey, CharacterKey, ConsumedKey, UnknownKey>;

// The log form of a role: "modifierKey(option, 58)", "unknownKey".
std::string description(const Role& role);

const std::map<std::uint32_t, ModifierKey>& modifiers();
const std::map<std::uint32_t, std::uint16_t>& keys();
const std::set<std::uint32_t>& consumed();

Role role(std::uint32_t keysym);
std::optional<char32_t> character(std::uint32_t keysym);

} // namespace MacKeyMap

} // namespace RemoteFramebufferServer
