#pragma once

#include "rfb/FrameBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quenmire::x11 {

// Frame storage used again once nobody holds its frame any more, so that a
// capture brings an older picture up to date where it changed instead of
// allocating and filling a whole frame each time. Storage comes back when
// the last frame sharing it goes (its deleter hands it back), so a held
// frame's bytes are never written.
//
// Storage belongs to one screen size: asking for another size lets go of
// every kept buffer of the old one, and storage of an old size that comes
// back later is freed, not kept. Two sizes with the same byte count (640x480
// and 480x640) are different sizes: rows of one do not fit the other.
//
// Threads: every member may be called from any thread. Owned by a
// shared_ptr; storage outliving the pool is simply freed.
class FrameStoragePool : public std::enable_shared_from_this<FrameStoragePool> {
  public:
    // Bytes for reuse, with the number of the frame they last held.
    struct Free {
        std::unique_ptr<rfb::FrameBuffer::Bytes> bytes;
        std::uint64_t frame = 0;
        int width = 0;
        int height = 0;
    };

    // `kept`: how many unused buffers are kept at most.
    explicit FrameStoragePool(std::size_t kept) : kept_(kept) {}

    // The newest unused buffer for a `width` x `height` frame; none when
    // there is none. The screen's size from now on is this one.
    std::optional<Free> take(int width, int height);

    // Storage for frame number `frame` of `width` x `height`, which returns
    // here when its last holder lets go.
    rfb::FrameBuffer::Storage share(std::unique_ptr<rfb::FrameBuffer::Bytes> bytes, std::uint64_t frame,
                                    int width, int height);

    // How many unused buffers are kept now.
    std::size_t keptCount() const;

  private:
    void giveBack(Free returned);

    const std::size_t kept_;
    mutable std::mutex mutex_;
    // The size asked for last; storage of any other is not kept.
    int width_ = 0;
    int height_ = 0;
    std::vector<Free> free_;
};

} // namespace quenmire::x11
