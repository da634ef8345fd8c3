#include "rfb/SharedUpdateWork.h"

#include <algorithm>

namespace quenmire::rfb {

namespace {

// Whether `weak` still names the very storage `storage` is: a storage that
// is gone never matches, even should a new one take its address.
bool names(const std::weak_ptr<const FrameBuffer::Bytes>& weak, const FrameBuffer::Storage& storage) {
    return weak.lock() == storage;
}

} // namespace

std::shared_ptr<FramePairWork> SharedUpdateWork::pair(const FrameBuffer* held, const FrameBuffer& next,
                                                      int tile, bool copyRect) {
    if (next.bytes().empty()) return nullptr;
    if (held && (held->bytes().empty() || held->width() != next.width() || held->height() != next.height()))
        return nullptr;
    std::lock_guard lock(lock_);
    // Work that no session holds any more is of no use to anyone.
    std::erase_if(entries_, [](const Entry& entry) { return entry.work.expired(); });
    for (const Entry& entry : entries_) {
        if (entry.whole != !held || entry.width != next.width() || entry.height != next.height() ||
            entry.tile != tile || entry.copyRect != copyRect)
            continue;
        if (!names(entry.next, next.storage()) || (held && !names(entry.held, held->storage()))) continue;
        if (auto work = entry.work.lock()) return work;
    }
    auto buffers = buffers_.lock();
    if (!buffers) {
        // One kept buffer serves a viewer's updates turn about: each
        // session holds its last update's until the next is encoded.
        buffers = RecycledBuffers::make(1);
        buffers_ = buffers;
    }
    auto work = std::make_shared<FramePairWork>(std::move(buffers));
    entries_.push_back(
        Entry{.held = held ? std::weak_ptr(held->storage()) : std::weak_ptr<const FrameBuffer::Bytes>(),
              .next = next.storage(),
              .whole = !held,
              .width = next.width(),
              .height = next.height(),
              .tile = tile,
              .copyRect = copyRect,
              .work = work});
    return work;
}

FrameBuffer SharedUpdateWork::latestFrame(const std::shared_ptr<FramebufferSource>& source,
                                          const std::shared_ptr<FrameGeneration>& changes,
                                          std::uint64_t generation,
                                          const std::function<FrameBuffer()>& take) {
    std::shared_ptr<Taken> mine;
    {
        std::unique_lock lock(takenLock_);
        for (;;) {
            // Frames that no session holds any more, and counts that have
            // been passed, are of no use to anyone.
            std::erase_if(taken_, [&](const std::shared_ptr<Taken>& taken) {
                return !taken->taking &&
                       (taken->storage.expired() || taken->source.expired() ||
                        (taken->changes.lock() == changes && taken->generation < generation));
            });
            const auto found =
                std::find_if(taken_.begin(), taken_.end(), [&](const std::shared_ptr<Taken>& taken) {
                    return taken->generation == generation && taken->source.lock() == source &&
                           taken->changes.lock() == changes;
                });
            if (found == taken_.end()) break;
            if ((*found)->taking) {
                frameTaken_.wait(lock);
                continue;
            }
            if (auto storage = (*found)->storage.lock())
                return FrameBuffer((*found)->width, (*found)->height, storage);
            taken_.erase(found);
        }
        mine = std::make_shared<Taken>();
        mine->source = source;
        mine->changes = changes;
        mine->generation = generation;
        mine->taking = true;
        taken_.push_back(mine);
    }
    FrameBuffer frame;
    try {
        frame = take();
    } catch (...) {
        std::lock_guard lock(takenLock_);
        std::erase(taken_, mine);
        frameTaken_.notify_all();
        throw;
    }
    std::lock_guard lock(takenLock_);
    mine->taking = false;
    mine->width = frame.width();
    mine->height = frame.height();
    mine->storage = frame.storage();
    frameTaken_.notify_all();
    return frame;
}

} // namespace quenmire::rfb
