#include "rfb/ChangedAreas.h"
#include "rfb/Uses.h"

#include "rfb/RectBounds.h"

#include <algorithm>
#include <cstring>

namespace quenmire::rfb {

std::int64_t area(const std::vector<Rect>& rects) {
    std::int64_t sum = 0;
    for (const Rect& rect : rects)
        sum += std::int64_t{rect.width} * rect.height;
    return sum;
}

namespace {

// Copies pixels x0 ..< x1 of row `y` of the picture after the scroll into
// `to`: from the row `dy` above within the moved rows and columns, from the
// same row elsewhere.
void copyScrolledRow(const FrameBuffer& held, std::uint8_t* to, ColumnRange columns,
                     const VerticalScroll& scroll, int y, int x0, int x1) {
    const std::size_t stride = static_cast<std::size_t>(held.width()) * 4;
    const std::uint8_t* from = held.rgba().data();
    const auto copy = [&](int fromRow, int begin, int end) {
        if (end <= begin) return;
        const std::size_t at = static_cast<std::size_t>(begin) * 4;
        std::memcpy(to + static_cast<std::size_t>(y) * stride + at,
                    from + static_cast<std::size_t>(fromRow) * stride + at,
                    static_cast<std::size_t>(end - begin) * 4);
    };
    if (y < scroll.top || y >= scroll.top + scroll.height) {
        copy(y, x0, x1);
        return;
    }
    const int left = std::clamp(columns.lowerBound, x0, x1);
    const int right = std::clamp(columns.upperBound, left, x1);
    copy(y, x0, left);
    copy(y - scroll.dy, left, right);
    copy(y, right, x1);
}

// Builds the picture after the scroll in `scratch`, which is replaced when
// a frame still holds it. Only the pixels inside `within` are written (and
// so may be read): each is written once, from the old picture, never from
// rows already moved.
FrameBuffer scrolledInto(std::shared_ptr<FrameBuffer::Bytes>& scratch, const FrameBuffer& held,
                         ColumnRange columns, const VerticalScroll& scroll, const std::vector<Rect>& within) {
    if (!scratch || scratch.use_count() != 1) scratch = std::make_shared<FrameBuffer::Bytes>();
    scratch->resize(held.rgba().size());
    const Rect frame{0, 0, held.width(), held.height()};
    for (const Rect& area : within) {
        const Rect inside = overlap(area, frame);
        for (int y = inside.y; y < inside.y + inside.height; ++y)
            copyScrolledRow(held, scratch->data(), columns, scroll, y, inside.x, inside.x + inside.width);
    }
    return FrameBuffer(held.width(), held.height(), FrameBuffer::Storage(scratch));
}

std::vector<Rect> wholeOf(const FrameBuffer& frame) {
    return {Rect{0, 0, frame.width(), frame.height()}};
}

} // namespace

FrameBuffer afterScroll(const FrameBuffer& held, ColumnRange columns, const VerticalScroll& scroll) {
    std::shared_ptr<FrameBuffer::Bytes> fresh;
    return scrolledInto(fresh, held, columns, scroll, wholeOf(held));
}

ChangedAreas changedAreas(const FrameBuffer& held, const FrameBuffer& next, int tile, bool copyRect,
                          const std::optional<std::vector<Rect>>& damage) {
    return ChangeFinder().find(held, next, tile, copyRect, damage);
}

ChangedAreas ChangeFinder::find(const FrameBuffer& held, const FrameBuffer& next, int tile, bool copyRect,
                                const std::optional<std::vector<Rect>>& damage) {
    ChangedAreas changes{std::nullopt, damage ? dirtyRectangles(held, next, tile, *damage)
                                              : dirtyRectangles(held, next, tile)};
    if (!copyRect || changes.rectangles.empty()) return changes;
    // No byte differs outside the dirty tiles, nor outside the damage.
    std::optional<Rect> search = boundsWithin(changes.rectangles, next.width(), next.height());
    if (damage && search) {
        const std::optional<Rect> damaged = boundsWithin(*damage, next.width(), next.height());
        const Rect shared = damaged ? overlap(*search, *damaged) : Rect{};
        search = shared.width > 0 ? std::optional<Rect>(shared) : std::nullopt;
    }
    if (!search) return changes;
    const std::optional<ColumnRange> columns = changedColumnRange(held, next, *search);
    if (!columns) return changes;
    // The scroll is looked for over the frame's whole height: rows that did
    // not change still tell where the moved ones came from.
    const std::optional<VerticalScroll> scroll = detectVerticalScroll(held, next, *columns);
    if (!scroll) return changes;

    const Rect moved{columns->lowerBound, scroll->top, columns->width(), scroll->height};
    // Within the moved rows the scrolled picture equals `next` by the
    // scroll's definition, and elsewhere it is `held`: so it differs from
    // `next` only inside the damage too, and only there is it compared, and
    // so only there built.
    const FrameBuffer scrolled =
        scrolledInto(scratch_, held, *columns, *scroll, damage ? *damage : wholeOf(held));
    std::vector<Rect> remaining =
        damage ? dirtyRectangles(scrolled, next, tile, *damage) : dirtyRectangles(scrolled, next, tile);
    if (area(remaining) + 8 * std::int64_t{columns->width()} < area(changes.rectangles)) {
        changes.copy = CopyMove{moved, columns->lowerBound, scroll->top - scroll->dy};
        changes.rectangles = std::move(remaining);
    }
    return changes;
}

} // namespace quenmire::rfb
