#include "mac-host/MacKeyboardLayouts.h"

#include <gtest/gtest.h>

using namespace RemoteFramebufferServer;

namespace {

// A layout given as (code, modifier state) -> what the key gives.
struct FakeTranslator : MacKeyTranslator {
    std::map<std::pair<std::uint16_t, std::uint32_t>, MacKeyTranslation> keys;
    std::optional<MacKeyTranslation> translate(std::uint16_t code, std::uint32_t state) const override {
        if (auto found = keys.find({code, state}); found != keys.end()) return found->second;
        return std::nullopt;
    }
    void give(std::uint16_t code, std::uint32_t state, std::u32string scalars, bool dead = false) {
        keys[{code, state}] = MacKeyTranslation{std::move(scalars), dead};
    }
};

struct FakeSources : MacInputSources {
    std::shared_ptr<const MacKeyTranslator> current, ascii;
    std::function<void()> changed;
    std::shared_ptr<const MacKeyTranslator> currentLayout() override { return current; }
    std::shared_ptr<const MacKeyTranslator> asciiCapableLayout() override { return ascii; }
    void watch(std::function<void()> notice) override { changed = std::move(notice); }
};

} // namespace

TEST(MacKeyTable, BuiltInUSANSIRows) {
    const MacKeyTable& us = MacKeyTable::usANSI();
    EXPECT_EQ(us.typing("!"), (MacKeyStroke{18, true, false}));
    EXPECT_EQ(us.typing("a"), (MacKeyStroke{0, false, false}));
    EXPECT_EQ(us.typing("~"), (MacKeyStroke{50, true, false}));
    EXPECT_EQ(us.typing(" "), std::nullopt);
    EXPECT_EQ(us.strokes.size(), 94u);
    for (const auto& [ch, stroke] : us.strokes) EXPECT_FALSE(stroke.option) << ch;
    EXPECT_EQ(MacKeyTable::characterKeyCodes().size(), 50u);
}

TEST(MacKeyTable, BuildsStrokesFromTheLayout) {
    FakeTranslator layout;
    layout.give(0, 0, U"a");
    layout.give(0, 2, U"A");
    layout.give(1, 0, U"A"); // a later key: the plain stroke of 'A' comes first in state order
    layout.give(2, 0, U"\u00B4", true); // a dead key gives nothing
    layout.give(3, 8, U"\u00E5");
    layout.give(4, 0, U"\x7F");
    layout.give(5, 0, U"e\u0301"); // one character of two scalars
    const auto table = MacKeyTable::make(layout);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->strokes, (std::map<std::string, MacKeyStroke>{{"a", {0, false, false}},
                                                                   {"A", {1, false, false}},
                                                                   {"\u00E5", {3, false, true}},
                                                                   {"e\u0301", {5, false, false}}}));
    EXPECT_TRUE(table->commandStrokes.empty()); // Command changes nothing here
    EXPECT_EQ(table->shortcut("\u00E5"), std::nullopt);
    EXPECT_EQ(table->controlShortcut("a"), (MacKeyStroke{0, false, false}));
    EXPECT_FALSE(MacKeyTable::make(FakeTranslator{}));
}

TEST(MacKeyTable, CommandAndControlRules) {
    // A Cyrillic layout whose Command state gives Latin letters; key 93 (JIS
    // Yen) gives '\' with Command but no control character with Control.
    FakeTranslator layout;
    layout.give(8, 0, U"\u0441");
    layout.give(8, 1, U"c");
    layout.give(8, 16, U"\x03");
    layout.give(12, 0, U"\u0439");
    layout.give(12, 1, U"q");
    layout.give(12, 16, U"q"); // Control does not give the control character
    layout.give(1, 0, U"q");   // but another key gives 'q' and its control character
    layout.give(1, 16, U"\x11");
    layout.give(93, 0, U"\u00A5");
    layout.give(93, 1, U"\\");
    layout.give(93, 16, U"\\");
    layout.give(42, 16, U"\x1C"); // the US backslash key does
    const auto table = MacKeyTable::make(layout);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->commandShortcut("c"), (MacKeyStroke{8, false, false}));
    EXPECT_EQ(table->controlShortcut("c"), (MacKeyStroke{8, false, false}));
    EXPECT_EQ(table->controlShortcut("q"), (MacKeyStroke{1, false, false}));
    EXPECT_EQ(table->commandShortcut("q"), (MacKeyStroke{12, false, false}));
    EXPECT_EQ(table->controlShortcut("\\"), (MacKeyStroke{42, false, false}));
    EXPECT_EQ(table->commandShortcut("\\"), (MacKeyStroke{93, false, false}));
}

TEST(MacKeyboardLayouts, FallsBackAndReloads) {
    auto sources = std::make_shared<FakeSources>();
    auto layouts = MacKeyboardLayouts::make(sources);
    EXPECT_EQ(layouts->typing("!"), (MacKeyStroke{18, true, false})); // no layout: US ANSI

    auto cyrillic = std::make_shared<FakeTranslator>();
    cyrillic->give(8, 0, U"\u0441");
    sources->current = cyrillic;
    sources->changed();
    EXPECT_EQ(layouts->typing("\u0441"), (MacKeyStroke{8, false, false}));
    EXPECT_EQ(layouts->typing("a"), std::nullopt); // the current table answers alone
    EXPECT_EQ(layouts->shortcut("a"), (MacKeyStroke{0, false, false}));
    EXPECT_EQ(layouts->commandShortcut("a"), (MacKeyStroke{0, false, false}));
}
