#pragma once

#include "rfb/FrameBuffer.h"
#include "rfb/FrameGeneration.h"
#include "rfb/FramePairWork.h"
#include "rfb/FramebufferSource.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quenmire::rfb {

// Where the sessions that show one source meet to share the work of each
// frame: taking the source's newest frame, and the work of each frame pair.
// The owner of the sessions makes one and gives it to each.
//
// A frame's identity is its storage. The table keeps its frames weakly, so
// it holds none of them alive, and a frame gone can never be mistaken for a
// later one that happens to take its place in memory; it keeps each pair's
// work weakly too, so the work goes when no session holds it any more.
//
// Threads: any, several sessions at once.
class SharedUpdateWork {
  public:
    // The work between `held` (none: a whole picture) and `next`, for
    // change detection in `tile` × `tile` squares with or without CopyRect:
    // the one that another session holds for the same frames and
    // parameters, else a new one. None when a frame has no pixels or the
    // two differ in size; the caller then works alone.
    std::shared_ptr<FramePairWork> pair(const FrameBuffer* held, const FrameBuffer& next, int tile,
                                        bool copyRect);

    // The newest frame of `source` for a session that read the source's
    // change counter `changes` at `generation` just before asking: the
    // frame that another session at the same count took, while a session
    // still holds it, else the one `take` gives. A frame taken after the
    // count was read shows every change counted up to it, and any later
    // change moves the counter on and wakes the session again, so sharing
    // it loses nothing; the source's work is done once per change.
    FrameBuffer latestFrame(const std::shared_ptr<FramebufferSource>& source,
                            const std::shared_ptr<FrameGeneration>& changes, std::uint64_t generation,
                            const std::function<FrameBuffer()>& take);

  private:
    struct Entry {
        std::weak_ptr<const FrameBuffer::Bytes> held;
        std::weak_ptr<const FrameBuffer::Bytes> next;
        bool whole = false;
        int width = 0;
        int height = 0;
        int tile = 0;
        bool copyRect = false;
        std::weak_ptr<FramePairWork> work;
    };

    // A frame taken at one count of one source's counter, kept weakly.
    struct Taken {
        std::weak_ptr<FramebufferSource> source;
        std::weak_ptr<FrameGeneration> changes;
        std::uint64_t generation = 0;
        // A session is taking it; the others wait.
        bool taking = false;
        int width = 0;
        int height = 0;
        std::weak_ptr<const FrameBuffer::Bytes> storage;
    };

    std::mutex lock_;
    std::vector<Entry> entries_;
    // The buffers of the encoded pixels, while some work holds them: they
    // go, with every buffer kept, when the last session has gone.
    std::weak_ptr<RecycledBuffers> buffers_;

    // Guards `taken_`; `frameTaken_` rings when a frame has been taken or
    // its taking failed.
    std::mutex takenLock_;
    std::condition_variable frameTaken_;
    std::vector<std::shared_ptr<Taken>> taken_;
};

} // namespace quenmire::rfb
