#include "rfb/ChangeDetection.h"

#include "rfb/RectBounds.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quenmire::rfb {

namespace {

// Byte offset of a pixel within a row.
std::size_t offset(int pixel) {
    return static_cast<std::size_t>(pixel) * 4;
}

bool sameSizeWithPixels(const FrameBuffer& a, const FrameBuffer& b) {
    return b.width() > 0 && b.height() > 0 && a.width() == b.width() && a.height() == b.height();
}

// Pixel index of the first pixel that differs in `a` and `b`, from `begin`
// up to `end`; `end` when none does. Eight bytes (two pixels) at a time.
int firstDifference(const std::uint8_t* a, const std::uint8_t* b, int begin, int end) {
    int x = begin;
    for (; x + 2 <= end; x += 2) {
        std::uint64_t wa, wb;
        std::memcpy(&wa, a + offset(x), 8);
        std::memcpy(&wb, b + offset(x), 8);
        if (wa != wb) break;
    }
    for (; x < end; ++x) {
        if (std::memcmp(a + offset(x), b + offset(x), 4) != 0) return x;
    }
    return end;
}

// Pixel index of the last pixel that differs in `a` and `b` within
// begin ..< end; begin - 1 when none does.
int lastDifference(const std::uint8_t* a, const std::uint8_t* b, int begin, int end) {
    int x = end;
    for (; x - 2 >= begin; x -= 2) {
        std::uint64_t wa, wb;
        std::memcpy(&wa, a + offset(x - 2), 8);
        std::memcpy(&wb, b + offset(x - 2), 8);
        if (wa != wb) break;
    }
    for (; x > begin; --x) {
        if (std::memcmp(a + offset(x - 1), b + offset(x - 1), 4) != 0) return x - 1;
    }
    return begin - 1;
}

bool bytesDiffer(const std::uint8_t* a, const std::uint8_t* b, int fromPixel, int toPixel) {
    return toPixel > fromPixel &&
           std::memcmp(a + offset(fromPixel), b + offset(fromPixel), offset(toPixel - fromPixel)) != 0;
}

// `rect` cut to the frame of width × height; no pixels when it lies outside.
Rect clipped(const Rect& rect, int width, int height) {
    return overlap(rect, Rect{0, 0, width, height});
}

// The tiles newly found to differ in one pixel row of an area.
struct MarkedTiles {
    int tiles = 0;
    int pixelsWide = 0; // their width, each tile cut to the frame's width
};

// Marks in `dirty` the tiles (columns of `tile` pixels) of a frame `width`
// pixels wide whose bytes differ in pixel row `y` within `area`'s columns,
// as `differs(y, fromPixel, toPixel)` tells. Each stretch of tiles not yet
// dirty is compared at once, and only a stretch that differs is looked at
// tile by tile.
template <typename Differs>
MarkedTiles markDifferingTiles(const Differs& differs, int y, const Rect& area, int tile, int width,
                               std::vector<bool>& dirty) {
    MarkedTiles marked;
    const int right = area.x + area.width;
    const int last = (right - 1) / tile + 1;
    int c = area.x / tile;
    while (c < last) {
        if (dirty[static_cast<std::size_t>(c)]) {
            ++c;
            continue;
        }
        int end = c;
        while (end < last && !dirty[static_cast<std::size_t>(end)])
            ++end;
        if (differs(y, std::max(area.x, c * tile), std::min(right, end * tile))) {
            for (int t = c; t < end; ++t) {
                const int x0 = t * tile;
                if (!differs(y, std::max(area.x, x0), std::min(right, x0 + tile))) continue;
                dirty[static_cast<std::size_t>(t)] = true;
                ++marked.tiles;
                marked.pixelsWide += std::min(width, x0 + tile) - x0;
            }
        }
        c = end;
    }
    return marked;
}

// Appends one rectangle per run of dirty tiles in the row of tiles at `y0`.
void appendDirtyRuns(const std::vector<bool>& dirty, int tile, int width, int y0, int rowHeight,
                     std::vector<Rect>& rects) {
    const int columns = static_cast<int>(dirty.size());
    for (int c = 0; c < columns;) {
        if (!dirty[static_cast<std::size_t>(c)]) {
            ++c;
            continue;
        }
        int end = c;
        while (end < columns && dirty[static_cast<std::size_t>(end)])
            ++end;
        rects.push_back(Rect{c * tile, y0, std::min(width, end * tile) - c * tile, rowHeight});
        c = end;
    }
}

} // namespace

std::optional<Rect> boundsWithin(std::span<const Rect> rects, int width, int height) {
    std::optional<Rect> bounds;
    for (const Rect& rect : rects) {
        const Rect inside = clipped(rect, width, height);
        if (inside.width == 0) continue;
        if (!bounds) {
            bounds = inside;
            continue;
        }
        const int right = std::max(bounds->x + bounds->width, inside.x + inside.width);
        const int bottom = std::max(bounds->y + bounds->height, inside.y + inside.height);
        bounds->x = std::min(bounds->x, inside.x);
        bounds->y = std::min(bounds->y, inside.y);
        bounds->width = right - bounds->x;
        bounds->height = bottom - bounds->y;
    }
    return bounds;
}

std::vector<Rect> dirtyRectangles(const FrameBuffer& from, const FrameBuffer& to, int tile) {
    const Rect whole{0, 0, to.width(), to.height()};
    return dirtyRectangles(from, to, tile, std::span<const Rect>(&whole, 1));
}

namespace {

// dirtyRectangles over frames of one size with pixels, whose bytes
// `differs(y, fromPixel, toPixel)` compares.
template <typename Differs>
std::vector<Rect> dirtyTiles(int width, int height, int tile, std::span<const Rect> damage,
                             const Differs& differs) {
    const Rect whole{0, 0, width, height};
    std::vector<Rect> areas;
    for (const Rect& rect : damage) {
        const Rect inside = clipped(rect, width, height);
        if (inside.width > 0) areas.push_back(inside);
    }

    const int columns = (width - 1) / tile + 1;
    const std::int64_t frameArea = std::int64_t{width} * height;
    std::vector<bool> dirty(static_cast<std::size_t>(columns));
    std::vector<Rect> inRow;
    std::vector<Rect> rects;
    std::int64_t dirtyArea = 0;

    for (int y0 = 0; y0 < height; y0 += tile) {
        const int rowHeight = std::min(height, y0 + tile) - y0;
        inRow.clear();
        for (const Rect& area : areas) {
            if (area.y < y0 + rowHeight && area.y + area.height > y0) inRow.push_back(area);
        }
        if (inRow.empty()) continue;
        dirty.assign(dirty.size(), false);
        int clean = columns;
        // Row by row through the tile row, so that memory is read in order.
        for (int y = y0; y < y0 + rowHeight && clean > 0; ++y) {
            for (const Rect& area : inRow) {
                if (y < area.y || y >= area.y + area.height) continue;
                const MarkedTiles marked = markDifferingTiles(differs, y, area, tile, width, dirty);
                clean -= marked.tiles;
                dirtyArea += std::int64_t{marked.pixelsWide} * rowHeight;
                // Half the frame or more is sent whole, whatever else changed.
                if (2 * dirtyArea >= frameArea) return {whole};
            }
        }
        appendDirtyRuns(dirty, tile, width, y0, rowHeight, rects);
    }
    return rects;
}

// Where `from`'s row `y` is row `y` of `to`.
struct RowPair {
    const std::uint8_t* from;
    const std::uint8_t* to;
    std::size_t stride;

    const std::uint8_t* fromRow(int y) const { return from + static_cast<std::size_t>(y) * stride; }
    const std::uint8_t* toRow(int y) const { return to + static_cast<std::size_t>(y) * stride; }
};

RowPair rowsOf(const FrameBuffer& from, const FrameBuffer& to) {
    return {from.bytes().data(), to.bytes().data(), static_cast<std::size_t>(to.width()) * 4};
}

} // namespace

std::vector<Rect> dirtyRectangles(const FrameBuffer& from, const FrameBuffer& to, int tile,
                                  std::span<const Rect> damage) {
    if (tile <= 0) throw std::invalid_argument("change detection needs a positive tile size");
    if (to.width() <= 0 || to.height() <= 0) return {};
    if (!sameSizeWithPixels(from, to)) return {Rect{0, 0, to.width(), to.height()}};
    const RowPair rows = rowsOf(from, to);
    return dirtyTiles(to.width(), to.height(), tile, damage, [&rows](int y, int x0, int x1) {
        return bytesDiffer(rows.fromRow(y), rows.toRow(y), x0, x1);
    });
}

std::vector<Rect> dirtyRectanglesAfterMove(const FrameBuffer& from, const FrameBuffer& to, int tile,
                                           std::span<const Rect> damage, const RowMove& move) {
    if (tile <= 0) throw std::invalid_argument("change detection needs a positive tile size");
    if (to.width() <= 0 || to.height() <= 0) return {};
    if (!sameSizeWithPixels(from, to)) return {Rect{0, 0, to.width(), to.height()}};
    const RowPair rows = rowsOf(from, to);
    return dirtyTiles(to.width(), to.height(), tile, damage, [&rows, &move](int y, int x0, int x1) {
        const std::uint8_t* next = rows.toRow(y);
        const std::uint8_t* same = rows.fromRow(y);
        if (y < move.top || y >= move.top + move.height) return bytesDiffer(same, next, x0, x1);
        const int left = std::clamp(move.columns.lowerBound, x0, x1);
        const int right = std::clamp(move.columns.upperBound, left, x1);
        return bytesDiffer(same, next, x0, left) ||
               bytesDiffer(rows.fromRow(y - move.dy), next, left, right) ||
               bytesDiffer(same, next, right, x1);
    });
}

std::optional<ColumnRange> changedColumnRange(const FrameBuffer& from, const FrameBuffer& to) {
    return changedColumnRange(from, to, Rect{0, 0, to.width(), to.height()});
}

std::optional<ColumnRange> changedColumnRange(const FrameBuffer& from, const FrameBuffer& to,
                                              const Rect& within) {
    if (!sameSizeWithPixels(from, to)) return std::nullopt;
    const int width = to.width();
    const Rect area = clipped(within, width, to.height());
    if (area.width == 0) return std::nullopt;
    const int left = area.x;
    const int right = area.x + area.width;
    const auto stride = static_cast<std::size_t>(width) * 4;
    // lo is the leftmost changed column found so far, hi the rightmost; each
    // row is searched only outside them.
    int lo = right;
    int hi = left - 1;
    for (int y = area.y; y < area.y + area.height; ++y) {
        const std::uint8_t* rowA = from.bytes().data() + static_cast<std::size_t>(y) * stride;
        const std::uint8_t* rowB = to.bytes().data() + static_cast<std::size_t>(y) * stride;
        if (bytesDiffer(rowA, rowB, left, lo)) lo = firstDifference(rowA, rowB, left, lo);
        const int start = std::max(hi + 1, lo);
        // Columns left of lo are clean in this row once lo has been searched,
        // so the rightmost change lies at lo or beyond.
        if (bytesDiffer(rowA, rowB, start, right)) hi = lastDifference(rowA, rowB, start, right);
    }
    if (lo >= right) return std::nullopt;
    return ColumnRange{lo, hi + 1};
}

} // namespace quenmire::rfb
