/*
 * Checks which modifier group a keysym falls into, and that some neighbouring keysyms fall into
 * none.
 */
#include "editions/windows/WindowsKeyMap.h"

#include <gtest/gtest.h>

using namespace quenmire::windows::WindowsKeyMap;

namespace WindowsKeyMap = quenmire::windows::WindowsKeyMap;

TEST(WindowsKeyMap, ModifierGroups) {
    using Modifier = WindowsKeyMap::Modifier;
    // The groups are not one unbroken range: 0xFFE5 and 0xFFE6 lie between control and alt yet
    // have no group. 0xFFE9 is alt, but the next value, 0xFFEA, is altGr.
    const std::pair<std::uint32_t, std::optional<Modifier>> cases[] = {
        {0xFFE1, Modifier::shift},   {0xFFE2, Modifier::shift},    {0xFFE3, Modifier::control},
        {0xFFE4, Modifier::control}, {0xFFE7, Modifier::alt},      {0xFFE8, Modifier::alt},
        {0xFFE9, Modifier::alt},     {0xFE03, Modifier::altGr},    {0xFF7E, Modifier::altGr},
        {0xFFEA, Modifier::altGr},   {0xFFEB, Modifier::superKey}, {0xFFEC, Modifier::superKey},
        {0x61, std::nullopt},        {0xFFE5, std::nullopt},       {0xFFE6, std::nullopt},
        {0xFFED, std::nullopt},      {0xFFEE, std::nullopt},       {0xFFFF, std::nullopt},
    };
    // A failure prints the keysym in decimal, so 0xFFE1 appears as 65505.
    for (const auto& [keysym, group] : cases)
        EXPECT_EQ(WindowsKeyMap::modifier(keysym), group) << keysym;
}
