#include "TestPictures.h"

#include "rfb/RowHashes.h"

#include <gtest/gtest.h>

#include <random>

using namespace quenmire::rfb;
using namespace quenmire::rfb::RowHashes;

using quenmire::rfb::ColumnRange;
using quenmire::rfb::FrameBuffer;
namespace RowHashes = quenmire::rfb::RowHashes;

TEST(RowHashes, VectorAndPortableFormsAgree) {
    // Widths that leave every count of words over the vectors' four and a
    // half word; heights around the eight rows hashed side by side.
    std::mt19937 random(11);
    for (int width : {1, 2, 3, 7, 8, 9, 16, 17, 40, 333}) {
        for (int height : {1, 7, 8, 9, 17, 30}) {
            const FrameBuffer frame =
                TestSupport::TestPictures::noise(width, height, static_cast<std::uint32_t>(random()));
            const int lower = static_cast<int>(random() % static_cast<unsigned>(width));
            const int upper = lower + 1 + static_cast<int>(random() % static_cast<unsigned>(width - lower));
            for (const ColumnRange columns : {ColumnRange{0, width}, ColumnRange{lower, upper}}) {
                EXPECT_EQ(RowHashes::of(frame, columns), RowHashes::portable(frame, columns))
                    << width << "x" << height << ", columns " << columns.lowerBound << " ..< "
                    << columns.upperBound;
            }
        }
    }
}

TEST(RowHashes, EveryByteOfTheColumnsCountsAndNoOther) {
    // Rows of 35 pixels, 140 bytes: four vector steps, a word left over and
    // half a word. Eight equal rows; in all but the first, one byte differs.
    constexpr int width = 35;
    const ColumnRange columns{1, 34};
    const std::size_t rowBytes = width * 4;
    for (std::size_t at = 0; at < rowBytes; ++at) {
        FrameBuffer::Bytes bytes;
        const FrameBuffer row = TestSupport::TestPictures::noise(width, 1, 5);
        for (int y = 0; y < 8; ++y)
            bytes.insert(bytes.end(), row.bytes().begin(), row.bytes().end());
        for (std::size_t y = 1; y < 8; ++y)
            bytes[y * rowBytes + at] ^= static_cast<std::uint8_t>(y);
        const FrameBuffer frame(width, 8, std::move(bytes));
        const bool inColumns = at >= 4 * 1 && at < 4 * 34;
        for (const auto& hashes : {RowHashes::of(frame, columns), RowHashes::portable(frame, columns)}) {
            for (std::size_t y = 1; y < 8; ++y)
                EXPECT_EQ(hashes[y] != hashes[0], inColumns) << "byte " << at << ", row " << y;
        }
    }
}
