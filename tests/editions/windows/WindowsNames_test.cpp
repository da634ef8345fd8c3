/*
 * Checks how file names are fitted to the Windows naming rules, first through the shared safeName
 * with the rules passed in as an option, then by calling the mapping, the judgement and the
 * device-name test directly.
 */
#include "editions/windows/WindowsNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace quenmire::windows::WindowsNames;

namespace SavedNames = quenmire::network::SavedNames;
namespace WindowsNames = quenmire::windows::WindowsNames;
using SavedNames::FitTest;

namespace {

// Counts bytes, not characters. The limit is captured by value, so the returned function stays
// valid after this call ends.
FitTest atMost(std::size_t bytes) {
    return [bytes](const std::string& name) { return name.size() <= bytes; };
}

} // namespace

TEST(WindowsNames, SavedNamesFollowTheRulesWhenAsked) {
    struct Case {
        std::string sent;
        bool rules;
        bool mapping;
        std::string saved;
    };
    // With rules and mapping on, a bad name is repaired; with rules on and mapping off, it is
    // replaced whole by dropped-file. With rules off, the mapping column has no effect and CON.txt
    // passes unchanged.
    const Case cases[] = {
        {"CON.txt", true, true, "CON_.txt"},       {"report. ", true, true, "report"},
        {"a*b.txt", true, true, "a_b.txt"},        {"a*b.txt", true, false, "dropped-file"},
        {"report. ", true, false, "dropped-file"}, {"con", true, false, "dropped-file"},
        {"a*b.txt", false, true, "a*b.txt"},       {"CON.txt", false, true, "CON.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavedNames::safeName(c.sent, atMost(255),
                                       c.rules ? std::optional(WindowsNames::savedNameRules(c.mapping))
                                               : std::nullopt),
                  c.saved)
            << c.sent;
}

TEST(WindowsNames, MapsAndJudgesNames) {
    struct Case {
        std::string name;
        std::string mapped;
        bool allowed;
    };
    // The underscore goes after the device stem and before the extension: con.txt becomes
    // con_.txt. In con. the trailing dot is dropped and the stem still gets its underscore, giving
    // con_. A name is allowed in exactly those rows where mapping leaves it unchanged, the empty
    // name included.
    const Case cases[] = {
        {"a<b>.txt", "a_b_.txt", false},
        {"report. .", "report", false},
        {"con.txt", "con_.txt", false},
        {"LPT1", "LPT1_", false},
        {"COM\xC2\xB9.log", "COM\xC2\xB9_.log", false},
        {"con.", "con_", false},
        {"console.txt", "console.txt", true},
        {"notes", "notes", true},
        {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowsNames::windowsMappedName(c.name), c.mapped) << c.name;
        EXPECT_EQ(WindowsNames::windowsNameIsAllowed(c.name), c.allowed) << c.name;
    }
    // Case and a trailing space do not hide a device name, but a leading space or a dot left on
    // the stem does.
    for (std::string stem : {"con", "Con ", "COM\xC2\xB9", "conout$", "lpt9"})
        EXPECT_TRUE(WindowsNames::isWindowsDeviceStem(stem)) << stem;
    for (std::string stem : {"console", "COM0", "con.", " con", "LPT"})
        EXPECT_FALSE(WindowsNames::isWindowsDeviceStem(stem)) << stem;
}
