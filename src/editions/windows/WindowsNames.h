#pragma once

#include "network/SavedNames.h"

#include <array>
#include <string>
#include <string_view>

namespace quenmire::windows {

// The rules Windows puts on file names: reserved characters, trailing dots
// and spaces, and the names of devices; and a mapping that turns any name
// into one Windows accepts. Pure functions; any thread may call them.
namespace WindowsNames {

// < > : " | ? *
inline constexpr std::u32string_view reservedCharacters = U"<>:\"|?*";

// Compared with a stem after upper-casing.
extern const std::array<std::string_view, 30> reservedDeviceNames;

// Every reserved character becomes "_", trailing dots and spaces go, and a
// device stem gets "_" after it: "a<b>.txt" -> "a_b_.txt", "con.txt" -> "con_.txt".
std::string windowsMappedName(std::string_view name);

// True when Windows takes the name as it is: no reserved character, no
// trailing dot or space, no device stem.
bool windowsNameIsAllowed(std::string_view name);

// True when `stem` (the text before a name's first ".") names a device once
// trailing spaces are gone and it is upper-cased: "con", "Con ", "COM¹".
bool isWindowsDeviceStem(std::string_view stem);

// The rules a received file's name is saved under on Windows: refused unless
// Windows takes it, and with `mapping`, first put in the Windows mapping.
network::SavedNames::NameRules savedNameRules(bool mapping);

} // namespace WindowsNames

} // namespace quenmire::windows
