/*
 * Tests names against the Windows rules and rewrites those that break them. The test and the
 * mapping share isReserved and isWindowsDeviceStem, so a mapped name passes windowsNameIsAllowed;
 * a change to one side must keep that true. savedNameRules packs both as callbacks.
 */
#include "editions/windows/WindowsNames.h"

#include "support/Unicode.h"

#include <algorithm>

namespace quenmire::windows::WindowsNames {

const std::array<std::string_view, 30> reservedDeviceNames = {
    "CON",  "PRN",       "AUX",       "NUL",       "COM1",   "COM2",      "COM3",      "COM4",
    "COM5", "COM6",      "COM7",      "COM8",      "COM9",   "COM\u00B9", "COM\u00B2", "COM\u00B3",
    "LPT1", "LPT2",      "LPT3",      "LPT4",      "LPT5",   "LPT6",      "LPT7",      "LPT8",
    "LPT9", "LPT\u00B9", "LPT\u00B2", "LPT\u00B3", "CONIN$", "CONOUT$",
};

namespace {

bool isReserved(char32_t c) {
    return reservedCharacters.find(c) != std::u32string_view::npos;
}

std::string_view stemOf(std::string_view name) {
    // Without a dot, find gives npos and substr keeps the whole name.
    return name.substr(0, name.find('.'));
}

} // namespace

std::string windowsMappedName(std::string_view name) {
    std::string mapped;
    // The reserved characters are all ASCII, so a byte-wise pass never
    // touches a multi-byte sequence.
    for (char c : name)
        mapped += isReserved(static_cast<unsigned char>(c)) ? '_' : c;
    // Trimming comes before the stem test, so "con." becomes "con" and then "con_". A name of only
    // dots and spaces ends up empty.
    while (!mapped.empty() && (mapped.back() == '.' || mapped.back() == ' '))
        mapped.pop_back();
    std::size_t stemEnd = std::min(mapped.find('.'), mapped.size());
    // The mark goes before the first dot, not the last: "con.tar.gz" becomes "con_.tar.gz". A
    // space before the dot stays, so "con .txt" becomes "con _.txt".
    if (isWindowsDeviceStem(std::string_view(mapped).substr(0, stemEnd))) mapped.insert(stemEnd, 1, '_');
    return mapped;
}

bool windowsNameIsAllowed(std::string_view name) {
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return isReserved(static_cast<unsigned char>(c)); }))
        return false;
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return false;
    return !isWindowsDeviceStem(stemOf(name));
}

bool isWindowsDeviceStem(std::string_view stem) {
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    std::string upper = support::upperCased(stem);
    return std::find(reservedDeviceNames.begin(), reservedDeviceNames.end(), upper) !=
           reservedDeviceNames.end();
}

network::SavedNames::NameRules savedNameRules(bool mapping) {
    network::SavedNames::NameRules rules;
    rules.allowed = [](const std::string& name) { return windowsNameIsAllowed(name); };
    // Both fields are set together, since windowsMappedName is what removes trailing dots and
    // spaces.
    if (mapping) {
        rules.savedAs = [](const std::string& name) { return windowsMappedName(name); };
        rules.endTrimmed = true;
    }
    return rules;
}

} // namespace quenmire::windows::WindowsNames
