#pragma once

#include "rfb/FrameBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace RemoteFramebufferServer {

// Frame storage used again once nobody holds its frame any more, so that a
// capture brings an older picture up to date where it changed instead of
// allocating and filling a whole frame each time. Storage comes back when
// the last frame sharing it goes (its deleter hands it back), so a held
// frame's bytes are never written.
//
// Threads: every member may be called from any thread. Owned by a
// shared_ptr; storage outliving the pool is simply freed.
class FrameStoragePool : public std::enable_shared_from_this<FrameStoragePool> {
  public:
    // Bytes for reuse, with the number of the frame they last held.
    struct Free {
        std::unique_ptr<FrameBuffer::Bytes> bytes;
        std::uint64_t frame = 0;
    };

    // `kept`: how many unused buffers are kept at most.
    explicit FrameStoragePool(std::size_t kept) : kept_(kept) {}

    // The newest unused buffer of `size` bytes; none when there is none.
    std::optional<Free> take(std::size_t size);

    // Storage for frame number `frame`, which returns here when its last
    // holder lets go.
    FrameBuffer::Storage share(std::unique_ptr<FrameBuffer::Bytes> bytes, std::uint64_t frame);

  private:
    void giveBack(std::unique_ptr<FrameBuffer::Bytes> bytes, std::uint64_t frame);

    const std::size_t kept_;
    std::mutex mutex_;
    std::vector<Free> free_;
};

} // namespace RemoteFramebufferServer
