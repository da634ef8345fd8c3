/*
 * Lends byte buffers through shared_ptrs whose deleter brings them back to the pool. The deleter
 * holds the pool weakly, so a lent buffer does not keep it alive.
 */
#include "rfb/RecycledBuffers.h"

namespace quenmire::rfb {

std::shared_ptr<RecycledBuffers> RecycledBuffers::make(std::size_t kept) {
    // The constructor is private, out of make_shared's reach.
    return std::shared_ptr<RecycledBuffers>(new RecycledBuffers(kept));
}

std::shared_ptr<RecycledBuffers::Bytes> RecycledBuffers::take() {
    std::unique_ptr<Bytes> bytes;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            bytes = std::move(free_.back());
            free_.pop_back();
        }
    }
    if (!bytes) bytes = std::make_unique<Bytes>();
    std::weak_ptr<RecycledBuffers> pool = weak_from_this();
    // If allocating the control block throws, shared_ptr calls this deleter itself, so the
    // released pointer is not lost.
    return std::shared_ptr<Bytes>(bytes.release(), [pool](Bytes* released) {
        std::unique_ptr<Bytes> owned(released);
        if (auto strong = pool.lock()) strong->giveBack(std::move(owned));
    });
}

std::size_t RecycledBuffers::keptCount() const {
    std::lock_guard lock(mutex_);
    return free_.size();
}

void RecycledBuffers::giveBack(std::unique_ptr<Bytes> bytes) {
    bytes->clear();
    std::lock_guard lock(mutex_);
    if (free_.size() < kept_) free_.push_back(std::move(bytes));
}

} // namespace quenmire::rfb
