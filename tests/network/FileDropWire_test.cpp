/*
 * Pins down the bytes of the file drop's messages. A reply is a status byte, 0 for success and 1
 * for failure, then a two-byte length with the high byte first, then the text.
 */
#include "network/FileDropWire.h"

#include "Hex.h"

#include <gtest/gtest.h>

#include <string>

using namespace quenmire::network;
using TestSupport::hexBytes;

namespace {

std::vector<std::uint8_t> withText(std::string_view hex, std::string_view text) {
    std::vector<std::uint8_t> bytes = hexBytes(hex);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

} // namespace

TEST(FileDropWire, FramesReplies) {
    EXPECT_EQ(FileDropWire::reply(true, ""), hexBytes("00 0000"));
    EXPECT_EQ(FileDropWire::reply(true, "/home/ada/Desktop/a.txt"),
              withText("00 0017", "/home/ada/Desktop/a.txt"));
    EXPECT_EQ(FileDropWire::reply(false, "the file is too large"),
              withText("01 0015", "the file is too large"));
    // The flag tells whether the greeting has already gone out: with false the message starts with
    // its four bytes, with true they are left off.
    EXPECT_EQ(FileDropWire::refusal("no", false), hexBytes("51465431 00 01 0002 6E6F"));
    EXPECT_EQ(FileDropWire::refusal("no", true), hexBytes("00 01 0002 6E6F"));
}

TEST(FileDropWire, CutsALongTextAtAByte) {
    // 32,768 two-byte characters: the cut at 65,535 bytes splits the last one.
    std::string text;
    // That makes 65,536 bytes, one more than a two-byte length can state, so the text kept ends
    // with the first half of the last character.
    for (int i = 0; i < 32768; ++i)
        text += "\xC3\xA9";
    std::vector<std::uint8_t> framed = FileDropWire::lengthPrefixed(text);
    ASSERT_EQ(framed.size(), 2u + 65535u);
    EXPECT_EQ(framed[0], 0xFF);
    EXPECT_EQ(framed[1], 0xFF);
    EXPECT_EQ(framed.back(), 0xC3);
}
