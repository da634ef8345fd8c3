/*
 * Keeps results that several sessions share for one pair of frames, each computed by the first
 * caller to ask. Encoded pixels are found by format, encoding and rectangle list, and the lock
 * covers only that search, so a slow encode does not hold up callers after other entries.
 */
#include "rfb/FramePairWork.h"

namespace quenmire::rfb {

ChangedAreas FramePairWork::changes(const std::function<ChangedAreas()>& compute) {
    return changes_.get(compute);
}

std::shared_ptr<const FramePairWork::Bytes> FramePairWork::pixels(const PixelFormat& format,
                                                                  std::int32_t encoding,
                                                                  const std::vector<Rect>& rects,
                                                                  const std::function<void(Bytes&)>& encode) {
    Encoded* slot = nullptr;
    {
        std::lock_guard lock(encodedLock_);
        for (const auto& encoded : encoded_) {
            // The order of the rectangles counts: the same ones listed differently make a separate
            // entry.
            if (encoded->encoding == encoding && encoded->format == format && encoded->rects == rects) {
                slot = encoded.get();
                break;
            }
        }
        if (!slot) {
            // Each entry has its own allocation, so `slot` stays valid when another session's
            // push_back moves the vector's elements.
            encoded_.push_back(std::make_unique<Encoded>());
            slot = encoded_.back().get();
            slot->format = format;
            slot->encoding = encoding;
            slot->rects = rects;
        }
    }
    // Entries are never removed while the work lives, so the slot stays.
    return slot->bytes.get([&] {
        auto bytes = buffers_ ? buffers_->take() : std::make_shared<Bytes>();
        encode(*bytes);
        return std::shared_ptr<const Bytes>(std::move(bytes));
    });
}

} // namespace quenmire::rfb
