#include "support/Unicode.h"

#include <gtest/gtest.h>

using namespace quenmire::support;

TEST(Unicode, ValidatesAndRepairsUTF8) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string repaired;
    };
    const Case cases[] = {
        {"plain", true, "plain"},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         false,
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong slash
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"cut \xE2\x82", false, "cut \xEF\xBF\xBD"},
        {std::string("nul\0in", 6), true, std::string("nul\0in", 6)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quenmire::support::isValidUTF8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(quenmire::support::repairedUTF8(c.bytes), c.repaired) << c.bytes;
    }
}

TEST(Unicode, ComposesToNFC) {
    EXPECT_EQ(quenmire::support::normalizedNFC("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(quenmire::support::normalizedNFC("Ame\xCC\x81lie"), "Am\xC3\xA9lie");
    EXPECT_EQ(quenmire::support::normalizedNFC(""), "");
}

// A long text is composed a stretch at a time: a composition that straddles
// where one stretch would end, a text composed already, a long run of marks
// with no place to split, and ill-formed bytes all come out as the whole
// text composed at once does.
TEST(Unicode, ComposesALongTextAStretchAtATime) {
    const auto composedInRuns = [](std::string_view text) {
        std::u32string out;
        quenmire::support::forEachComposedRun(text, [&](std::u32string_view run) {
            EXPECT_FALSE(run.empty());
            EXPECT_LE(run.size(), 4096u);
            out += run;
        });
        return out;
    };
    const auto repeated = [](std::string_view piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    // Letters with combining accents, and Hangul syllables as their jamo.
    const std::string decomposed = repeated("Ame\xCC\x81lie \xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8 ", 12'000);
    const std::string texts[] = {
        "",
        "e\xCC\x81",
        decomposed,
        std::string(65'535, 'a') + "e\xCC\x81\xCC\xA3" + std::string(70'000, 'b'),
        std::string("a").append(repeated("\xCC\x81", 50'000)).append("z"),
        "x" + std::string(40'000, ' ') + "\xC3\xA9\xFF\xE2\x82" + std::string(40'000, ' ') + "\xCC\x81",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(composedInRuns(text), quenmire::support::codePoints(quenmire::support::normalizedNFC(text)))
            << "a text of " << text.size() << " bytes";
    }
}

TEST(Unicode, SplitsGraphemeClustersAndCodePoints) {
    // A letter with a combining accent, a flag of two regional indicators and
    // a family joined by zero-width joiners are one character each.
    std::string text = "e\xCC\x81"
                       "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"
                       "x";
    EXPECT_EQ(quenmire::support::graphemeClusters(text),
              (std::vector<std::string>{"e\xCC\x81", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "x"}));
    EXPECT_TRUE(quenmire::support::graphemeClusters("").empty());
    EXPECT_EQ(quenmire::support::codePoints("a\xC3\xA9\xFF"), (std::u32string{U'a', U'\u00E9', U'\uFFFD'}));
}

TEST(Unicode, UpperCasesByTheUnicodeRules) {
    EXPECT_EQ(quenmire::support::upperCased("con"), "CON");
    EXPECT_EQ(quenmire::support::upperCased("stra\u00DFe"), "STRASSE");
    // Superscript digits have no upper case and stay as they are.
    EXPECT_EQ(quenmire::support::upperCased("com\xC2\xB9"), "COM\xC2\xB9");
    EXPECT_EQ(quenmire::support::upperCased("i"), "I"); // not the Turkish dotted capital
    EXPECT_EQ(quenmire::support::upperCased(""), "");
}

TEST(Unicode, ClipsToUserPerceivedCharactersWithAnEllipsis) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string flag = "\U0001F1EB\U0001F1F7";
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "ab\u2026"},
        {"e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301e\u0301"},
        {"e\u0301e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301\u2026"},
        {family + family + flag, 3, family + family + flag},
        {family + flag + family + flag, 3, family + flag + "\u2026"},
        {"", 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quenmire::support::clippedWithEllipsis(c.text, c.limit), c.expected) << c.text;
}

TEST(Unicode, UpperCasesTheFirstCharacterOnly) {
    EXPECT_EQ(quenmire::support::firstUpperCased("disk full"), "Disk full");
    EXPECT_EQ(quenmire::support::firstUpperCased("\u00DFtop"), "SStop");
    EXPECT_EQ(quenmire::support::firstUpperCased("e\u0301t\u00E9"), "E\u0301t\u00E9");
    EXPECT_EQ(quenmire::support::firstUpperCased("4 ever"), "4 ever");
    EXPECT_EQ(quenmire::support::firstUpperCased(""), "");
}
