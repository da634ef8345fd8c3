#include "rfb/SharedUpdateWork.h"
#include "rfb/Uses.h"

#include <algorithm>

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
            if (encoded->encoding == encoding && encoded->format == format && encoded->rects == rects) {
                slot = encoded.get();
                break;
            }
        }
        if (!slot) {
            encoded_.push_back(std::make_unique<Encoded>());
            slot = encoded_.back().get();
            slot->format = format;
            slot->encoding = encoding;
            slot->rects = rects;
        }
    }
    // Entries are never removed while the work lives, so the slot stays.
    return slot->bytes.get([&] {
        auto bytes = std::make_shared<Bytes>();
        encode(*bytes);
        return std::shared_ptr<const Bytes>(std::move(bytes));
    });
}

namespace {

// Whether `weak` still names the very storage `storage` is: a storage that
// is gone never matches, even should a new one take its address.
bool names(const std::weak_ptr<const FrameBuffer::Bytes>& weak, const FrameBuffer::Storage& storage) {
    return weak.lock() == storage;
}

} // namespace

std::shared_ptr<FramePairWork> SharedUpdateWork::pair(const FrameBuffer* held, const FrameBuffer& next,
                                                      int tile, bool copyRect) {
    if (next.rgba().empty()) return nullptr;
    if (held && (held->rgba().empty() || held->width() != next.width() || held->height() != next.height()))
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
    auto work = std::make_shared<FramePairWork>();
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

} // namespace quenmire::rfb
