#pragma once

#include "rfb/ChangedAreas.h"
#include "rfb/FrameBuffer.h"
#include "rfb/FrameGeneration.h"
#include "rfb/FramebufferSource.h"
#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"
#include "rfb/Uses.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quenmire::rfb {

// A value that the first caller of `get` computes while later callers wait
// for it, and then all share. A computation that throws passes its error to
// its own caller and leaves the value to the next one. Any thread.
template <typename T> class ComputedOnce {
  public:
    template <typename Compute> const T& get(Compute&& compute) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !computing_; });
        if (value_) return *value_;
        computing_ = true;
        lock.unlock();
        std::optional<T> made;
        try {
            made.emplace(compute());
        } catch (...) {
            lock.lock();
            computing_ = false;
            ready_.notify_all();
            throw;
        }
        lock.lock();
        value_ = std::move(made);
        computing_ = false;
        ready_.notify_all();
        // Set once and never changed again: readable without the lock.
        return *value_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool computing_ = false;
    std::optional<T> value_;
};

// The work of composing an update that does not depend on the viewer, for
// one pair of frames: the picture a viewer holds (or none, for a whole
// picture) and the one it is to see. The changed areas (change detection
// and the scroll) are found once, and the pixel rectangles are encoded once
// for each pixel format, encoding and list of rectangles; every session at
// the pair reads the same results. The results are pure functions of the
// two frames and the parameters, so a viewer receives the very bytes its
// session would have made alone.
//
// The work holds no frame: it belongs to the sessions that hold it, and
// goes with the last of them.
//
// Threads: any, several sessions at once. The first session to ask for a
// result computes it on its own thread, with its own scratch memory; the
// others wait for it and share it.
class FramePairWork {
  public:
    using Bytes = std::vector<std::uint8_t>;

    // The changed areas between the pair, as `compute` finds them.
    ChangedAreas changes(const std::function<ChangedAreas()>& compute);

    // The rectangles `rects` of the later frame, headers and data, in
    // `format` and `encoding` (Hextile or Raw; never ZRLE, whose zlib stream
    // is each viewer's own), as `encode` appends them to an empty buffer.
    std::shared_ptr<const Bytes> pixels(const PixelFormat& format, std::int32_t encoding,
                                        const std::vector<Rect>& rects,
                                        const std::function<void(Bytes&)>& encode);

  private:
    struct Encoded {
        PixelFormat format;
        std::int32_t encoding = 0;
        std::vector<Rect> rects;
        ComputedOnce<std::shared_ptr<const Bytes>> bytes;
    };

    ComputedOnce<ChangedAreas> changes_;
    // Guards the list, not what its entries compute.
    std::mutex encodedLock_;
    std::vector<std::unique_ptr<Encoded>> encoded_;
};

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

    // Guards `taken_`; `frameTaken_` rings when a frame has been taken or
    // its taking failed.
    std::mutex takenLock_;
    std::condition_variable frameTaken_;
    std::vector<std::shared_ptr<Taken>> taken_;
};

} // namespace quenmire::rfb
