/*
 * Recycles frame buffers: share wraps bytes in storage whose deleter passes them to giveBack, and
 * take hands them out again for the next frame. The free list and the current size are guarded by
 * one lock, as the last holder may let go on any thread.
 */
#include "x11/FrameStoragePool.h"

#include <algorithm>

namespace quenmire::x11 {

using rfb::FrameBuffer;

std::optional<FrameStoragePool::Free> FrameStoragePool::take(int width, int height) {
    std::lock_guard lock(mutex_);
    width_ = width;
    height_ = height;
    // Buffers of another size go before the search, so whatever is found fits.
    std::erase_if(free_, [&](const Free& entry) { return entry.width != width || entry.height != height; });
    if (free_.empty()) return std::nullopt;
    // The highest frame number is the most recent picture, which has the fewest changes to catch
    // up on.
    auto newest = std::max_element(free_.begin(), free_.end(),
                                   [](const Free& a, const Free& b) { return a.frame < b.frame; });
    Free found = std::move(*newest);
    free_.erase(newest);
    return found;
}

FrameBuffer::Storage FrameStoragePool::share(std::unique_ptr<FrameBuffer::Bytes> bytes, std::uint64_t frame,
                                             int width, int height) {
    // A weak pointer, so that shared storage does not keep the pool alive. Once the pool is gone,
    // lock() fails and `owned` frees the bytes.
    std::weak_ptr<FrameStoragePool> pool = weak_from_this();
    return FrameBuffer::Storage(
        bytes.release(), [pool, frame, width, height](const FrameBuffer::Bytes* released) {
            // The pool made these bytes as writable ones; const only while shared.
            std::unique_ptr<FrameBuffer::Bytes> owned(const_cast<FrameBuffer::Bytes*>(released));
            if (auto strong = pool.lock()) strong->giveBack(Free{std::move(owned), frame, width, height});
        });
}

std::size_t FrameStoragePool::keptCount() const {
    std::lock_guard lock(mutex_);
    return free_.size();
}

void FrameStoragePool::giveBack(Free returned) {
    std::lock_guard lock(mutex_);
    // Held by a viewer across a size change: its size has gone.
    if (returned.width != width_ || returned.height != height_) return;
    free_.push_back(std::move(returned));
    // One buffer was added, so removing one restores the limit. With a limit of 2, frames 5 and 7
    // kept and 6 returned, 5 goes.
    if (free_.size() > kept_) {
        auto oldest = std::min_element(free_.begin(), free_.end(),
                                       [](const Free& a, const Free& b) { return a.frame < b.frame; });
        free_.erase(oldest);
    }
}

} // namespace quenmire::x11
