/*
 * Compares the messages with their bytes as the RFB protocol lays them out, fields big-endian, and
 * checks that values too large for a field are refused rather than cut off.
 */
#include "rfb/FramebufferUpdate.h"

#include "Hex.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quenmire::rfb;
using TestSupport::hexBytes;

namespace {

TEST(FramebufferUpdate, MessagesAreExactOnTheWire) {
    std::vector<std::uint8_t> copy;
    FramebufferUpdate::appendCopyRect(Rect{16, 32, 640, 400}, 16, 52, copy);
    std::vector<std::uint8_t> header;
    // The header and the rectangle header go into one vector: the append functions add to what is
    // there.
    FramebufferUpdate::appendHeader(65535, header);
    FramebufferUpdate::appendRectHeader(Rect{1, 2, 3, 4}, FramebufferUpdate::zrleEncoding, header);

    // Widths and heights are easy to check by hand: 640 is 0280, 400 is 0190. FFFFFF21 is the
    // signed encoding number -223.
    const std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> cases[] = {
        {FramebufferUpdate::empty(), hexBytes("00 00 0000")},
        {FramebufferUpdate::desktopSize(1280, 800), hexBytes("00 00 0001 0000 0000 0500 0320 FFFFFF21")},
        {copy, hexBytes("0010 0020 0280 0190 00000001 0010 0034")},
        {header, hexBytes("00 00 FFFF 0001 0002 0003 0004 00000010")},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(bytes, expected);
}

TEST(FramebufferUpdate, FieldsOutsideSixteenBitsAreRefused) {
    std::vector<std::uint8_t> out;
    EXPECT_THROW(FramebufferUpdate::appendHeader(65536, out), std::invalid_argument);
    EXPECT_THROW(FramebufferUpdate::appendRectHeader(Rect{-1, 0, 1, 1}, 0, out), std::invalid_argument);
    EXPECT_THROW(FramebufferUpdate::appendRectHeader(Rect{0, 0, 65536, 1}, 0, out), std::invalid_argument);
    // The refusals come before any byte is written, so the output holds no half message.
    EXPECT_TRUE(out.empty());
}

} // namespace
