/*
 * Sorts X keysyms into roles by fixed tables, and by range where a keysym stands for a character.
 * A lookup asks the modifier, fixed-key and consumed tables in that order and only then tries the
 * keysym as a character; the first match decides. The tables are built on first use and only read
 * afterwards, so lookups take no lock.
 */
#include "mac-host/MacKeyMap.h"

#include <array>

namespace RemoteFramebufferServer::MacKeyMap {

// Each modifier has a bit of its own, so the flags of several held modifiers combine with bitwise
// or: shift and command give 0x120000.
std::uint64_t flag(Modifier modifier) {
    switch (modifier) {
    case Modifier::shift: return 0x20000;
    case Modifier::control: return 0x40000;
    case Modifier::option: return 0x80000;
    case Modifier::command: return 0x100000;
    }
    return 0;
}

namespace {

const char* name(Modifier modifier) {
    switch (modifier) {
    case Modifier::shift: return "shift";
    case Modifier::control: return "control";
    case Modifier::option: return "option";
    case Modifier::command: return "command";
    }
    return "?";
}

// Several keysyms may share one key code: 0xFF09 and 0xFE20 both give 48, and `role` tells them
// apart by the shift it asks for.
std::map<std::uint32_t, std::uint16_t> buildKeys() {
    std::map<std::uint32_t, std::uint16_t> table{
        {0x0020, 49},  {0xFF08, 51},  {0xFF09, 48},  {0xFE20, 48},  {0xFF0A, 36},  {0xFF0B, 71},
        {0xFF0D, 36},  {0xFF1B, 53},  {0xFFFF, 117}, {0xFF50, 115}, {0xFF51, 123}, {0xFF52, 126},
        {0xFF53, 124}, {0xFF54, 125}, {0xFF55, 116}, {0xFF56, 121}, {0xFF57, 119}, {0xFF63, 114},
        {0xFF6A, 114}, {0xFF67, 110}, {0xFF8D, 76},  {0xFFAA, 67},  {0xFFAB, 69},  {0xFFAC, 65},
        {0xFFAD, 78},  {0xFFAE, 65},  {0xFFAF, 75},  {0xFFBD, 81},  {0xFF95, 115}, {0xFF96, 123},
        {0xFF97, 126}, {0xFF98, 124}, {0xFF99, 125}, {0xFF9A, 116}, {0xFF9B, 121}, {0xFF9C, 119},
        {0xFF9E, 114}, {0xFF9F, 117},
    };
    // Indexed by digit, with a gap: code 90 belongs to the last function key below, so digit 7 is
    // 89 but digit 8 (0xFFB8) is 91.
    constexpr std::array<std::uint16_t, 10> keypadDigits{82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
    for (std::uint32_t n = 0; n < keypadDigits.size(); ++n) table[0xFFB0 + n] = keypadDigits[n];
    // The codes follow no numeric order, so the position in the list carries the meaning: index 0
    // is keysym 0xFFBE, index 19 is 0xFFD1.
    constexpr std::array<std::uint16_t, 20> functionKeys{122, 120, 99,  118, 96,  97,  98,  100, 101, 109,
                                                         103, 111, 105, 107, 113, 106, 64,  79,  80,  90};
    for (std::uint32_t n = 0; n < functionKeys.size(); ++n) table[0xFFBE + n] = functionKeys[n];
    return table;
}

} // namespace

std::string description(const Role& role) {
    struct Describe {
        std::string operator()(const ModifierKey& key) const {
            return std::string("modifierKey(") + name(key.modifier) + ", " + std::to_string(key.code) + ")";
        }
        std::string operator()(const FixedKey& key) const {
            return "fixedKey(" + std::to_string(key.code) + (key.needsShift ? ", shift)" : ")");
        }
        std::string operator()(const CharacterKey& key) const {
            return "characterKey(U+" + std::to_string(static_cast<std::uint32_t>(key.scalar)) + ")";
        }
        std::string operator()(const ConsumedKey&) const { return "consumedKey"; }
        std::string operator()(const UnknownKey&) const { return "unknownKey"; }
    };
    // The visitor has one overload for each alternative, so a new one added to Role does not
    // compile until it is described here.
    return std::visit(Describe{}, role);
}

// The tables are never destroyed, so that a thread still typing or reading a
// layout while the process exits never reads a freed one.
const std::map<std::uint32_t, ModifierKey>& modifiers() {
    static const auto& table = *new const std::map<std::uint32_t, ModifierKey>{
        {0xFFE1, {Modifier::shift, 56}},   {0xFFE2, {Modifier::shift, 60}},   {0xFFE3, {Modifier::control, 59}},
        {0xFFE4, {Modifier::control, 62}}, {0xFFE9, {Modifier::option, 58}},  {0xFFEA, {Modifier::option, 61}},
        {0xFFE7, {Modifier::option, 58}},  {0xFFE8, {Modifier::option, 61}},  {0xFFEB, {Modifier::command, 55}},
        {0xFFEC, {Modifier::command, 54}}, {0xFFED, {Modifier::command, 55}}, {0xFFEE, {Modifier::command, 54}},
    };
    return table;
}

const std::map<std::uint32_t, std::uint16_t>& keys() {
    // A local static is initialised once even when several threads make the first call together.
    static const auto& table = *new const std::map<std::uint32_t, std::uint16_t>(buildKeys());
    return table;
}

const std::set<std::uint32_t>& consumed() {
    static const auto& table = *new const std::set<std::uint32_t>{0xFFE5, 0xFFE6, 0xFF7F, 0xFF14, 0xFE03, 0xFF7E};
    return table;
}

// Keysyms in the two Latin-1 ranges are their own code point. Those from 0x1000020 up carry the
// code point plus 0x1000000, so 0x10020AC gives U+20AC, and the upper bound 0x110FFFF gives
// U+10FFFF, the last one in Unicode.
std::optional<char32_t> character(std::uint32_t keysym) {
    if ((keysym >= 0x21 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return static_cast<char32_t>(keysym);
    if (keysym >= 0x1000020 && keysym <= 0x110FFFF) {
        const std::uint32_t value = keysym - 0x1000000;
        // Control characters and surrogates are no characters to type, so their keysyms end as
        // UnknownKey.
        if ((value >= 0x7F && value <= 0x9F) || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
        return static_cast<char32_t>(value);
    }
    return std::nullopt;
}

Role role(std::uint32_t keysym) {
    if (auto found = modifiers().find(keysym); found != modifiers().end()) return found->second;
    // 0xFE20 is the one fixed key that needs Shift, as its code alone would act as 0xFF09.
    if (auto found = keys().find(keysym); found != keys().end()) return FixedKey{found->second, keysym == 0xFE20};
    if (consumed().contains(keysym)) return ConsumedKey{};
    const auto scalar = character(keysym);
    if (!scalar) return UnknownKey{};
    // Keysym 0x20 was already found in the key table; this catches 0x1000020, the other form of
    // the space, and gives it the same key 49.
    if (*scalar == U' ') return FixedKey{49, false};
    return CharacterKey{*scalar};
}

} // namespace RemoteFramebufferServer::MacKeyMap
