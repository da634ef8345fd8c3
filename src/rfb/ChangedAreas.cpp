#include "rfb/ChangedAreas.h"

#include <cstring>

namespace RemoteFramebufferServer {

std::int64_t area(const std::vector<Rect>& rects) {
    std::int64_t sum = 0;
    for (const Rect& rect : rects) sum += std::int64_t{rect.width} * rect.height;
    return sum;
}

namespace {

// Builds the picture after the scroll in `scratch`, which is replaced when
// a frame still holds it.
FrameBuffer scrolledInto(std::shared_ptr<FrameBuffer::Bytes>& scratch, const FrameBuffer& held,
                         ColumnRange columns, const VerticalScroll& scroll) {
    if (!scratch || scratch.use_count() != 1) scratch = std::make_shared<FrameBuffer::Bytes>();
    scratch->assign(held.rgba().begin(), held.rgba().end());
    const std::size_t stride = static_cast<std::size_t>(held.width()) * 4;
    const std::size_t offset = static_cast<std::size_t>(columns.lowerBound) * 4;
    const std::size_t length = static_cast<std::size_t>(columns.width()) * 4;
    for (int y = scroll.top; y < scroll.top + scroll.height; ++y) {
        const auto to = static_cast<std::size_t>(y) * stride + offset;
        const auto from = static_cast<std::size_t>(y - scroll.dy) * stride + offset;
        // From the old picture, never from rows already moved.
        std::memcpy(scratch->data() + to, held.rgba().data() + from, length);
    }
    return FrameBuffer(held.width(), held.height(), FrameBuffer::Storage(scratch));
}

} // namespace

FrameBuffer afterScroll(const FrameBuffer& held, ColumnRange columns, const VerticalScroll& scroll) {
    std::shared_ptr<FrameBuffer::Bytes> fresh;
    return scrolledInto(fresh, held, columns, scroll);
}

ChangedAreas changedAreas(const FrameBuffer& held, const FrameBuffer& next, int tile, bool copyRect) {
    return ChangeFinder().find(held, next, tile, copyRect);
}

ChangedAreas ChangeFinder::find(const FrameBuffer& held, const FrameBuffer& next, int tile, bool copyRect) {
    ChangedAreas changes{std::nullopt, dirtyRectangles(held, next, tile)};
    if (!copyRect || changes.rectangles.empty()) return changes;
    const std::optional<ColumnRange> columns = changedColumnRange(held, next);
    if (!columns) return changes;
    const std::optional<VerticalScroll> scroll = detectVerticalScroll(held, next, *columns);
    if (!scroll) return changes;

    std::vector<Rect> remaining = dirtyRectangles(scrolledInto(scratch_, held, *columns, *scroll), next, tile);
    if (area(remaining) + 8 * std::int64_t{columns->width()} < area(changes.rectangles)) {
        changes.copy = CopyMove{Rect{columns->lowerBound, scroll->top, columns->width(), scroll->height},
                                columns->lowerBound, scroll->top - scroll->dy};
        changes.rectangles = std::move(remaining);
    }
    return changes;
}

} // namespace RemoteFramebufferServer
