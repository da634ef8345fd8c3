#include "rfb/ClipboardText.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;

namespace ClipboardText = quenmire::rfb::ClipboardText;
using Bytes = std::vector<std::uint8_t>;

TEST(ClipboardText, LineFeedsOnly) {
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
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const std::string text = ClipboardText::fromLatin1(all);
    EXPECT_EQ(ClipboardText::fromLatin1(Bytes{'a', 0xE9, 0xFF}), "a\xC3\xA9\xC3\xBF");
    EXPECT_EQ(ClipboardText::latin1(text), all);
}
