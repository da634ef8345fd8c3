/*
 * Buffers circulate between the free list and the frames in use. `take` moves one out of the list,
 * `share` wraps bytes as storage whose deleter calls `giveBack`, and `giveBack` lists them again
 * under their frame number. The mutex guards the list alone; bytes outside it belong to whoever
 * holds the pointer.
 */
#include "linux/FrameStoragePool.h"

#include <algorithm>

namespace RemoteFramebufferServer {

std::optional<FrameStoragePool::Free> FrameStoragePool::take(std::size_t size) {
    std::lock_guard lock(mutex_);
    std::optional<Free> newest;
    auto found = free_.end();
    for (auto entry = free_.begin(); entry != free_.end(); ++entry) {
        if (entry->bytes->size() == size && (found == free_.end() || entry->frame > found->frame)) found = entry;
    }
    if (found == free_.end()) return std::nullopt;
    newest = std::move(*found);
    free_.erase(found);
    return newest;
}

FrameBuffer::Storage FrameStoragePool::share(std::unique_ptr<FrameBuffer::Bytes> bytes, std::uint64_t frame) {
    // A weak reference, so that held frames do not keep the pool alive. It is empty when no
    // shared_ptr owns the pool, and the bytes are then freed.
    std::weak_ptr<FrameStoragePool> pool = weak_from_this();
    return FrameBuffer::Storage(bytes.release(), [pool, frame](const FrameBuffer::Bytes* released) {
        // The pool made these bytes as writable ones; const only while shared.
        std::unique_ptr<FrameBuffer::Bytes> owned(const_cast<FrameBuffer::Bytes*>(released));
        if (auto strong = pool.lock()) strong->giveBack(std::move(owned), frame);
    });
}

void FrameStoragePool::giveBack(std::unique_ptr<FrameBuffer::Bytes> bytes, std::uint64_t frame) {
    std::lock_guard lock(mutex_);
    // A buffer of another size belongs to a screen size that has gone.
    std::erase_if(free_, [&](const Free& entry) { return entry.bytes->size() != bytes->size(); });
    free_.push_back(Free{std::move(bytes), frame});
    if (free_.size() > kept_) {
        // With `kept_` 2 and frames 7, 5 and 9 listed, the buffer of frame 5 goes.
        auto oldest = std::min_element(free_.begin(), free_.end(),
                                       [](const Free& a, const Free& b) { return a.frame < b.frame; });
        free_.erase(oldest);
    }
}

} // namespace RemoteFramebufferServer
