/*
 * Checks the conversions between UTF-8 clipboard text and Latin-1 bytes. The first tests are
 * tables that pin the plain conversions one by one. The agreement test then builds its expected
 * answers from those same conversions: toRFB followed by latin1 gives the size serverCutTextSize
 * must report, and fromLatin1 followed by lineFeedsOnly gives the text viewerText must return. A
 * mistake in a plain conversion can therefore surface there as well as in its own table.
 */
#include "rfb/ClipboardText.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;
using namespace quenmire::rfb::ClipboardText;

namespace ClipboardText = quenmire::rfb::ClipboardText;
using Bytes = std::vector<std::uint8_t>;

TEST(ClipboardText, LineFeedsOnly) {
    // A CR directly before an LF counts with it as one break, and a CR on its own is a break too.
    // So "\r\r\n" is a lone CR and a pair, two line feeds, while "\n\r" is no pair and also gives
    // two.
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb\rc", "a\nb\nc"},
        {"\r\r\n", "\n\n"},
        {"\n\r", "\n\n"},
        {"\n\n", "\n\n"},
        {"\r", "\n"},
        {"", ""},
        {"caf\xC3\xA9\r\n", "caf\xC3\xA9\n"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ClipboardText::lineFeedsOnly(text), expected);
}

TEST(ClipboardText, ToRFBTurnsUnicodeSeparatorsIntoLineFeeds) {
    // A separator takes three bytes in UTF-8 and becomes one line feed. It does not merge with a
    // CR LF after it, so the first case ends up with two. The literal before "b" is split because
    // a hex escape would otherwise take the b as another digit.
    const std::pair<std::string, std::string> cases[] = {
        {"x\xE2\x80\xA9\r\ny", "x\n\ny"},
        {"a\xE2\x80\xA8"
         "b",
         "a\nb"},
        {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"}, // the neighbours stay
        {"\xE2\x80", "\xE2\x80"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ClipboardText::toRFB(text), expected);
}

TEST(ClipboardText, Latin1) {
    struct Case {
        const char* what;
        std::string text;
        Bytes bytes;
    };
    // Replacement goes by character, not by byte: the emoji's four bytes give one '?', while the
    // ellipsis grows to three dots. A letter and its combining mark are joined first where a
    // single letter exists, so e with U+0301 is the one byte 0xE9.
    const Case cases[] = {
        {"plain", "Az 9", {'A', 'z', ' ', '9'}},
        {"composed", "e\xCC\x81", {0xE9}},
        {"already Latin-1", "\xC3\xA9\xC2\xA0\xC3\xBF", {0xE9, 0xA0, 0xFF}},
        {"dashes U+2010 to U+2015",
         "\xE2\x80\x90\xE2\x80\x91\xE2\x80\x92\xE2\x80\x93\xE2\x80\x94\xE2\x80\x95",
         {'-', '-', '-', '-', '-', '-'}},
        {"single quotation marks",
         "\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9A\xE2\x80\xB9\xE2\x80\xBA",
         {'\'', '\'', '\'', '\'', '\''}},
        {"double quotation marks", "\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x9E", {'"', '"', '"'}},
        {"ellipsis", "\xE2\x80\xA6", {'.', '.', '.'}},
        {"reversed quotation marks are not mapped", "\xE2\x80\x9B\xE2\x80\x9F", {'?', '?'}},
        {"euro sign", "5\xE2\x82\xAC", {'5', '?'}},
        {"an emoji is one character", "\xF0\x9F\x98\x80", {'?'}},
        {"a mark with no precomposed letter", "q\xCC\x81", {'q', '?'}},
        {"ill-formed UTF-8",
         "a\xFF"
         "b",
         {'a', '?', 'b'}},
        {"line breaks untouched", "a\r\n", {'a', '\r', '\n'}},
        {"empty", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipboardText::latin1(c.text), c.bytes) << c.what;
}

TEST(ClipboardText, FromLatin1RoundTripsEveryByte) {
    Bytes all(256);
    // The counter is an int because a std::uint8_t would wrap to 0 after 255 and the loop would
    // not end.
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const std::string text = ClipboardText::fromLatin1(all);
    // The round trip below would also pass if both directions shared one mistake, so this line
    // fixes the UTF-8 form itself: 0xE9 must become the two bytes C3 A9.
    EXPECT_EQ(ClipboardText::fromLatin1(Bytes{'a', 0xE9, 0xFF}), "a\xC3\xA9\xC3\xBF");
    EXPECT_EQ(ClipboardText::latin1(text), all);
}

// The one-pass forms say what the plain conversions, chained, give.
TEST(ClipboardText, OnePassFormsAgreeWithTheConversionsChained) {
    const std::string texts[] = {
        "",
        "plain",
        "caf\xC3\xA9\r\n\r\rx\n",
        "\r\xE2\x80\xA8 after CR, a separator is one line break",
        "x\xE2\x80\xA9\r\ny",
        "e\xCC\x81 \xE2\x80\xA6 \xE2\x80\x94 \xF0\x9F\x98\x80 \xD0\x9F",
        "ill\xFF-formed\xE2\x82",
        std::string(70'000, 'a') + "\xE2\x80\xA6\r\n" + std::string(70'000, 'b') + "e\xCC\x81",
    };
    for (const std::string& text : texts) {
        const std::string rfb = ClipboardText::toRFB(text);
        // The size is that of the converted text. The third text has 11 bytes in UTF-8 but counts
        // as 9: its é shrinks to one byte and its CR LF to one line feed.
        EXPECT_EQ(ClipboardText::serverCutTextSize(text), ClipboardText::latin1(rfb).size()) << text;
        EXPECT_EQ(ClipboardText::inRFBForm(text), rfb == text) << text;
        EXPECT_TRUE(ClipboardText::inRFBForm(rfb)) << text;
    }

    const Bytes viewerBytes[] = {
        {},
        {'a', '\r', '\n', 'b', '\r', 'c'},
        {'z', 0xE9, 'z', 0xE9},
        {0xFF, '\r', '\r', '\n', 0x80},
    };
    for (const Bytes& bytes : viewerBytes) {
        const std::string text = ClipboardText::fromLatin1(bytes);
        EXPECT_EQ(ClipboardText::viewerText(bytes), ClipboardText::lineFeedsOnly(text));
        EXPECT_TRUE(ClipboardText::latin1ReadsAs(bytes, text));
        EXPECT_FALSE(ClipboardText::latin1ReadsAs(bytes, text + "x"));
        // An empty text has no shorter form to try: the cut would yield the empty text again,
        // which does match.
        if (!text.empty()) {
            EXPECT_FALSE(ClipboardText::latin1ReadsAs(bytes, text.substr(0, text.size() - 1)));
            // Swaps the first byte for '?' and keeps the length, so only a comparison of the
            // content can tell the two apart.
            EXPECT_FALSE(ClipboardText::latin1ReadsAs(bytes, std::string("?").append(text, 1)));
        }
    }
    EXPECT_FALSE(ClipboardText::latin1ReadsAs(Bytes{0xE9}, "e\xCC\x81")) << "bytes, not characters";
}
