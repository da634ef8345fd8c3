#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quenmire::rfb {

// What an X keysym from a viewer's key event is: a modifier key, a key that
// types no character (editing, navigation, keypad and function keys), a
// character, a lock or level key that the sharing host keeps from the X
// server, or nothing known. The one table of keysym roles that the
// Ctrl+Alt+Delete chord, the key filter and the X input read. The X
// server's keyboard map, not this, decides which key types it. Pure; any
// thread.
namespace KeysymRoles {

// The modifier a modifier key holds: Meta holds Alt and Hyper holds Super,
// as on the X keyboard maps that have them.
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
// ISO_Level3_Shift, ISO_Level5_Shift and Mode_switch. A viewer's lock state
// is its own, and the level a character needs comes with its keysym, so
// the key filter keeps them all from the X server.
struct ConsumedKey {
    bool operator==(const ConsumedKey&) const = default;
};
struct UnknownKey {
    bool operator==(const UnknownKey&) const = default;
};

using Role = std::variant<ModifierKey, FixedKey, CharacterKey, ConsumedKey, UnknownKey>;

Role role(std::uint32_t keysym);
// The modifier of a modifier key (Shift_L to Hyper_R, the locks left out);
// none for every other key, the lock and level keys included.
std::optional<Modifier> modifier(std::uint32_t keysym);
// Meta_L and Meta_R: Alt by another name. The typing stands Alt in for them
// where the keyboard lacks them, and never takes them for the Alt half of
// another system's AltGr.
bool isMeta(std::uint32_t keysym);
// Alt_R, the one key whose meaning depends on the viewer. It holds Alt on
// this desktop, and the key filter and the typing take it as Alt; but
// Windows viewers send their AltGr key as Control_L with Alt_R, so where
// SecureAttentionChord is asked for that choice the right Alt is AltGr and
// never makes the chord.
bool isAltGrOfOtherSystems(std::uint32_t keysym);
// The character a keysym types: the printable Latin-1 keysyms and the
// Unicode keysyms (but neither controls nor surrogates); none otherwise.
std::optional<char32_t> character(std::uint32_t keysym);

// The log form of a role: "modifierKey(alt)", "characterKey(U+41)".
std::string description(const Role& role);

} // namespace KeysymRoles

} // namespace quenmire::rfb
