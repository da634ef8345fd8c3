/*
 * Checks a pool that hands out byte buffers and takes them back, memory included, when their last
 * holder lets go. The tests cover the limit on kept buffers, a pool that goes away first, and
 * release on other threads. The last one follows a buffer through SharedUpdateWork, from one
 * update's pixels to the next one's.
 */
#include "TestFrames.h"

#include "rfb/RecycledBuffers.h"
#include "rfb/SharedUpdateWork.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace quenmire::rfb;

namespace {

using Bytes = RecycledBuffers::Bytes;

} // namespace

TEST(RecycledBuffers, ABufferComesBackEmptyWithItsRoomAndOnlyAFewAreKept) {
    auto pool = RecycledBuffers::make(1);
    auto first = pool->take();
    first->assign(5000, 7);
    auto second = pool->take();
    second->assign(10, 8);
    // Taken while the buffer is still held; the same address later shows that the allocation
    // itself came back, not just one of equal size.
    const std::uint8_t* memory = first->data();
    // The order matters: the first buffer returned fills the only place, so the second is the one
    // freed.
    first.reset();
    second.reset();
    EXPECT_EQ(pool->keptCount(), 1u) << "one kept; the other freed";

    const auto again = pool->take();
    EXPECT_TRUE(again->empty());
    EXPECT_EQ(again->data(), memory);
    EXPECT_GE(again->capacity(), 5000u);
    EXPECT_EQ(pool->keptCount(), 0u);
}

TEST(RecycledBuffers, BuffersOutlivingThePoolAreFreed) {
    auto pool = RecycledBuffers::make(2);
    auto bytes = pool->take();
    bytes->assign(100, 1);
    pool.reset();
    bytes.reset(); // AddressSanitizer reports a leak or a use after free
}

TEST(RecycledBuffersConcurrency, BuffersComeBackFromWhicheverThreadLetsGoLast) {
    // Up to four buffers are out at once against a limit of two, so returns also meet a full pool.
    auto pool = RecycledBuffers::make(2);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([pool] {
            for (int round = 0; round < 200; ++round) {
                auto bytes = pool->take();
                bytes->push_back(static_cast<std::uint8_t>(round));
                // Handed to another thread, which lets go of it last.
                std::jthread([held = std::move(bytes)]() mutable { held.reset(); }).join();
            }
        });
    }
    // Destroying a jthread joins it, so the pool is at rest before it is counted.
    threads.clear();
    EXPECT_LE(pool->keptCount(), 2u);
    EXPECT_TRUE(pool->take()->empty());
}

TEST(RecycledBuffers, TheEncodedPixelsOfOneUpdateGoIntoTheBufferOfAnEarlierOne) {
    SharedUpdateWork shared;
    const FrameBuffer first = TestSupport::patternFrame(40, 30);
    const FrameBuffer second = TestSupport::withPixel(first, 1, 1, {9, 9, 9});
    const std::vector<Rect> rects{{0, 0, 40, 30}};
    auto fill = [](Bytes& out) {
        EXPECT_TRUE(out.empty());
        out.assign(4000, 1);
    };

    // As a session does: the work of the last update is held until the
    // next one has been encoded.
    auto held = shared.pair(nullptr, first, 16, false);
    auto pixels = held->pixels(PixelFormat::standard, 5, rects, fill);
    const std::uint8_t* memory = pixels->data();
    pixels.reset();
    auto next = shared.pair(&first, second, 16, false);
    // The earlier pixels and their work must both be gone before the next encoding asks for a
    // buffer. Both fills write 4000 bytes, so the reused buffer need not grow and keeps its
    // address.
    held.reset();
    EXPECT_EQ(next->pixels(PixelFormat::standard, 5, rects, fill)->data(), memory);
}
