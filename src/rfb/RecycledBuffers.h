#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quenmire::rfb {

// Byte buffers for the encoded pixels of updates, used again once their
// last holder lets go. A full-screen update is megabytes, and a new buffer
// for each costs the kernel a page fault for every page written, where a
// buffer used again is already there. Buffers come back empty with their
// capacity; at most `kept` unused ones are kept, and the others are freed.
//
// Threads: every member may be called from any thread. Owned by a
// shared_ptr; a buffer outliving its owner is simply freed.
class RecycledBuffers : public std::enable_shared_from_this<RecycledBuffers> {
  public:
    using Bytes = std::vector<std::uint8_t>;

    static std::shared_ptr<RecycledBuffers> make(std::size_t kept);

    // An empty buffer, with the capacity of one that came back where there
    // is one; it comes back here when its last holder lets go.
    std::shared_ptr<Bytes> take();

    // How many unused buffers are kept now.
    std::size_t keptCount() const;

  private:
    explicit RecycledBuffers(std::size_t kept) : kept_(kept) {}
    void giveBack(std::unique_ptr<Bytes> bytes);

    const std::size_t kept_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Bytes>> free_;
};

} // namespace quenmire::rfb
