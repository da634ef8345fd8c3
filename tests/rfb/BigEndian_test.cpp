/*
 * Checks that integers turn into byte sequences with the most significant byte first and are read
 * back unchanged, at 16, 32 and 64 bits.
 */
#include "rfb/BigEndian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace quenmire::rfb::BigEndian;

namespace BigEndian = quenmire::rfb::BigEndian;
using Bytes = std::vector<std::uint8_t>;

TEST(BigEndian, WritesTheMostSignificantByteFirstAtEveryWidth) {
    EXPECT_EQ(BigEndian::bytes<std::uint16_t>(0x0102), (Bytes{1, 2}));
    EXPECT_EQ(BigEndian::bytes<std::uint32_t>(0x01020304), (Bytes{1, 2, 3, 4}));
    // 5,000,000,000 is 2^32 + 0x2A05F200, so the upper four bytes hold 1 and a conversion cut to
    // 32 bits would fail here.
    EXPECT_EQ(BigEndian::bytes<std::uint64_t>(5'000'000'000u), (Bytes{0, 0, 0, 1, 0x2A, 0x05, 0xF2, 0}));

    // The 9 already in the vector shows that appending keeps earlier content.
    Bytes out{9};
    BigEndian::append<std::uint16_t>(out, 0xFFFE);
    BigEndian::append<std::uint32_t>(out, 0x80000001u);
    EXPECT_EQ(out, (Bytes{9, 0xFF, 0xFE, 0x80, 0, 0, 1}));
}

TEST(BigEndian, ReadsWhatItWroteFromAnyOffset) {
    const Bytes bytes{7, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(BigEndian::read<std::uint16_t>(bytes, 1), 0x0102);
    EXPECT_EQ(BigEndian::read<std::uint32_t>(bytes, 1), 0x01020304u);
    EXPECT_EQ(BigEndian::read<std::uint64_t>(bytes, 1), 0x0102030405060708u);
    // The high bit stays a value bit: no sign extension on the way in.
    EXPECT_EQ(BigEndian::read<std::uint32_t>(BigEndian::bytes<std::uint32_t>(0xFFFFFFFFu)), 0xFFFFFFFFu);
}
