/*
 * Checks which frame storage the pool keeps for reuse and which it hands out again. Frames are
 * made with frameFrom and let go, which brings their bytes back to the pool. A call to take does
 * two things here: it asks for storage, and it sets the size that returning storage must have to
 * be kept.
 */
#include "x11/FrameStoragePool.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace quenmire::x11;
using namespace quenmire::rfb;

// A frame of `width` x `height` whose storage returns to `pool` once let go.
FrameBuffer frameFrom(FrameStoragePool& pool, int width, int height, std::uint64_t number) {
    auto bytes = std::make_unique<FrameBuffer::Bytes>(FrameBuffer::byteCount(width, height));
    return FrameBuffer(width, height, pool.share(std::move(bytes), number, width, height));
}

TEST(FrameStoragePool, GivesBackOnlyStorageOfTheSizeAskedFor) {
    auto pool = std::make_shared<FrameStoragePool>(2);
    // Nothing is there to take yet; the call is made to set the size.
    pool->take(640, 480);
    { frameFrom(*pool, 640, 480, 1); }
    ASSERT_EQ(pool->keptCount(), 1u);
    // The same byte count is still another shape.
    EXPECT_FALSE(pool->take(480, 640).has_value());
    EXPECT_EQ(pool->keptCount(), 0u) << "a new size lets go of the old one's storage";
}

TEST(FrameStoragePool, StorageOfAnOldSizeThatComesBackLaterIsNotKept) {
    auto pool = std::make_shared<FrameStoragePool>(2);
    pool->take(640, 480);
    std::optional<FrameBuffer> held = frameFrom(*pool, 640, 480, 1);
    pool->take(1600, 1200);
    // The storage comes back after the pool has moved on to 1600 x 1200, so its size no longer
    // fits.
    held.reset();
    EXPECT_EQ(pool->keptCount(), 0u);
    EXPECT_FALSE(pool->take(640, 480).has_value());
}

TEST(FrameStoragePool, TakesTheNewestOfItsSizeAndKeepsAFew) {
    auto pool = std::make_shared<FrameStoragePool>(2);
    pool->take(320, 240);
    { frameFrom(*pool, 320, 240, 1); }
    { frameFrom(*pool, 320, 240, 3); }
    { frameFrom(*pool, 320, 240, 2); }
    // Frames 1, 3 and 2 come back in that order to a pool of two. The frame number decides, not
    // the order of return: 1 is dropped, then 3 is taken before 2.
    EXPECT_EQ(pool->keptCount(), 2u) << "the oldest goes";
    auto taken = pool->take(320, 240);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->frame, 3u);
    EXPECT_EQ(taken->bytes->size(), FrameBuffer::byteCount(320, 240));
    taken = pool->take(320, 240);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->frame, 2u);
}

} // namespace
