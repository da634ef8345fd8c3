/*
 * Pins how a frame checks, shares, compares and resizes its bytes, four to a pixel. Construction
 * must reject a size that disagrees with the byte count, since the other tests index by width and
 * height. Copies are told from equal frames by asking whether they share storage. The resizing
 * tests number the source bytes, so the expected lists show which pixels were kept and which were
 * filled in.
 */
#include "rfb/FrameBuffer.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace quenmire::rfb;

using quenmire::rfb::FrameBuffer;
using quenmire::rfb::FrameBufferError;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A frame whose every byte tells where it came from: 1 + byte index.
FrameBuffer counting(int width, int height) {
    Bytes bytes(static_cast<std::size_t>(width * height * 4));
    // Counting starts at 1, so in these small frames a zero byte in a result can only be filling,
    // not a source byte.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return FrameBuffer(width, height, std::move(bytes));
}

} // namespace

TEST(FrameBuffer, RefusesBytesThatDoNotMatchItsSize) {
    struct Case {
        int width;
        int height;
        std::size_t bytes;
        const char* description;
    };
    const Case cases[] = {
        {2, 2, 15, "a frame of 2x2 pixels needs 16 bytes, not 15"},
        {2, 2, 17, "a frame of 2x2 pixels needs 16 bytes, not 17"},
        {0, 5, 4, "a frame of 0x5 pixels needs 0 bytes, not 4"},
        {-1, 5, 0, "a frame cannot be -1x5 pixels"},
        {3, -2, 0, "a frame cannot be 3x-2 pixels"},
    };
    for (const auto& c : cases) {
        try {
            FrameBuffer frame(c.width, c.height, Bytes(c.bytes));
            ADD_FAILURE() << "accepted " << c.description;
        } catch (const FrameBufferError& error) {
            EXPECT_EQ(error.description(), c.description);
        }
    }
    // Default storage holds no bytes to measure: it is refused for 2x2, which needs 16, but
    // accepted for 0x0.
    EXPECT_THROW(FrameBuffer(2, 2, FrameBuffer::Storage{}), FrameBufferError);
    EXPECT_EQ(FrameBuffer(0, 0, FrameBuffer::Storage{}).bytes().size(), 0u);
    EXPECT_EQ(FrameBuffer().bytes().size(), 0u);
}

TEST(FrameBuffer, CopiesShareStorageAndEqualityComparesBytes) {
    FrameBuffer a = counting(3, 2);
    FrameBuffer copy = a;
    EXPECT_TRUE(copy.sharesStorage(a));
    EXPECT_EQ(copy, a);

    FrameBuffer sameBytes(3, 2, a.bytes());
    EXPECT_FALSE(sameBytes.sharesStorage(a));
    EXPECT_EQ(sameBytes, a);

    Bytes changed = a.bytes();
    // Index 23 is the last of 3 × 2 × 4 bytes, so the comparison has to reach the end.
    changed[23] ^= 1;
    EXPECT_NE(FrameBuffer(3, 2, changed), a);
    // The same 24 bytes under another shape are a different frame.
    EXPECT_NE(FrameBuffer(2, 3, a.bytes()), a);
}

TEST(FrameBuffer, FittingAnchorsAtTheTopLeft) {
    FrameBuffer frame = counting(3, 2);

    // An unchanged size returns the same storage, without a copy.
    FrameBuffer same = frame.fitted(3, 2);
    EXPECT_TRUE(same.sharesStorage(frame));

    // Left two pixels of both rows, then a third row of black.
    FrameBuffer narrowTall = frame.fitted(2, 3);
    EXPECT_EQ(narrowTall.width(), 2);
    EXPECT_EQ(narrowTall.height(), 3);
    EXPECT_EQ(narrowTall.bytes(),
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 17, 18, 19, 20, 0, 0, 0, 0, 0, 0, 0, 0}));

    FrameBuffer wide = frame.fitted(4, 1);
    EXPECT_EQ(wide.bytes(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0}));

    EXPECT_TRUE(frame.fitted(0, 0).bytes().empty());
    EXPECT_EQ(frame.fitted(0, 7).bytes().size(), 0u);
    EXPECT_EQ(FrameBuffer().fitted(2, 1).bytes(), Bytes(8, 0));
    EXPECT_THROW(frame.fitted(-1, 2), FrameBufferError);
}
