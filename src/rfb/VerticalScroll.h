#pragma once

#include "rfb/ChangeDetection.h"
#include "rfb/FrameBuffer.h"

#include <optional>

namespace quenmire::rfb {

// Content that moved vertically between two frames: rows top ..< top + height
// of the new frame equal rows top - dy ..< top - dy + height of the old one
// within a range of columns. A positive dy means the content moved down, a
// negative one up.
struct VerticalScroll {
    int dy = 0;
    int top = 0;
    int height = 0;

    bool operator==(const VerticalScroll&) const = default;
};

// Recognises content that moved up or down within `columns` between the
// frame a viewer holds (`from`) and the next (`to`), so that it can be sent
// as one CopyRect. Each row's bytes in those columns are hashed (RowHashes);
// every row of the new frame whose hash some old row has votes for the
// distance to the lowest such old row, and the distance with the most votes
// (of equals, the one first voted for from the top) is taken when it has
// enough votes: 8 in a frame under 32 rows high, else a quarter of the
// height. The answer is then the longest run of rows that match byte for
// byte at that distance (of equals, the topmost), when it is as long as
// that threshold. Unless that many new rows begin (in their first eight
// bytes within the columns) as some other old row does, there is no answer:
// so most pictures that did not scroll are turned away before any row is
// hashed.
//
// Absent unless the frames have one size with at least 16 rows and the
// columns are a non-empty range within them. A pure function; any thread.
std::optional<VerticalScroll> detectVerticalScroll(const FrameBuffer& from, const FrameBuffer& to,
                                                   ColumnRange columns);

} // namespace quenmire::rfb
