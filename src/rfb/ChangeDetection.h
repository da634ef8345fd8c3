#pragma once

#include "rfb/FrameBuffer.h"
#include "rfb/Rect.h"

#include <optional>
#include <span>
#include <vector>

namespace quenmire::rfb {

// A half-open range of columns, lowerBound ..< upperBound.
struct ColumnRange {
    int lowerBound = 0;
    int upperBound = 0;

    int width() const { return upperBound - lowerBound; }

    bool operator==(const ColumnRange&) const = default;
};

// The changed areas between the frame a viewer holds (`from`) and the frame
// it is to see (`to`), as rectangles of whole tiles: the frames are cut into
// `tile` × `tile` squares from the top-left (the last column and row may be
// smaller), a tile is dirty when any of its bytes differs (all four bytes of
// a pixel count), and the dirty tiles of each tile row are merged into runs,
// one rectangle each, listed tile row by tile row from the top and left to
// right. When the rectangles cover at least half of the frame, the answer is
// the one whole-frame rectangle instead; frames of different sizes also give
// the whole new frame, and a new frame without pixels gives nothing.
//
// `tile` must be positive (std::invalid_argument otherwise). A pure
// function; any thread.
std::vector<Rect> dirtyRectangles(const FrameBuffer& from, const FrameBuffer& to, int tile);

// The same answer, given `damage`: areas outside which the two frames are
// known to hold the same bytes (parts outside the frame are ignored). Only
// bytes inside the areas are compared, so the work follows the size of the
// change rather than the size of the frame; damage larger than the change
// costs time, never a different answer.
std::vector<Rect> dirtyRectangles(const FrameBuffer& from, const FrameBuffer& to, int tile,
                                  std::span<const Rect> damage);

// Rows moved down by `dy` (up when negative) within `columns`: rows
// top ..< top + height of those columns take the rows `dy` above them, as a
// CopyRect moves them in the viewer's picture.
struct RowMove {
    ColumnRange columns;
    int top = 0;
    int height = 0;
    int dy = 0;

    bool operator==(const RowMove&) const = default;
};

// dirtyRectangles between `from` as it is once `move` has been applied to it
// and `to`, with `damage` as above, without building that picture: the moved
// rows are compared with the rows they come from. `move` must lie inside the
// frame, its rows' sources too.
std::vector<Rect> dirtyRectanglesAfterMove(const FrameBuffer& from, const FrameBuffer& to, int tile,
                                           std::span<const Rect> damage, const RowMove& move);

// The columns from the leftmost to the rightmost in which some pixel differs
// between two frames of one size; absent when none differs, when the sizes
// differ, or when the frames have no pixels. A pure function; any thread.
std::optional<ColumnRange> changedColumnRange(const FrameBuffer& from, const FrameBuffer& to);

// The same answer, searching only `within`, outside which the frames are
// known to hold the same bytes.
std::optional<ColumnRange> changedColumnRange(const FrameBuffer& from, const FrameBuffer& to,
                                              const Rect& within);

// The smallest rectangle holding every one of `rects` clipped to a frame of
// width × height; none when no part of them lies inside.
std::optional<Rect> boundsWithin(std::span<const Rect> rects, int width, int height);

} // namespace quenmire::rfb
