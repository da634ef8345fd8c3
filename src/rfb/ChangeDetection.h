#pragma once

#include "rfb/FrameBuffer.h"
#include "rfb/Rect.h"

#include <optional>
#include <vector>

namespace RemoteFramebufferServer {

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

// The columns from the leftmost to the rightmost in which some pixel differs
// between two frames of one size; absent when none differs, when the sizes
// differ, or when the frames have no pixels. A pure function; any thread.
std::optional<ColumnRange> changedColumnRange(const FrameBuffer& from, const FrameBuffer& to);

} // namespace RemoteFramebufferServer
