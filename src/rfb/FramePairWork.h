#pragma once

#include "rfb/ChangedAreas.h"
#include "rfb/ComputedOnce.h"
#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"
#include "rfb/RecycledBuffers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quenmire::rfb {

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

    // Encoded pixels go into buffers from `buffers` (none: new ones).
    explicit FramePairWork(std::shared_ptr<RecycledBuffers> buffers = nullptr)
        : buffers_(std::move(buffers)) {}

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

    const std::shared_ptr<RecycledBuffers> buffers_;
    ComputedOnce<ChangedAreas> changes_;
    // Guards the list, not what its entries compute.
    std::mutex encodedLock_;
    std::vector<std::unique_ptr<Encoded>> encoded_;
};

} // namespace quenmire::rfb
