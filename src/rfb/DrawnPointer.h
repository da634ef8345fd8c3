#pragma once

#include "rfb/CursorShape.h"
#include "rfb/FrameBuffer.h"
#include "rfb/PointerPlace.h"
#include "rfb/Rect.h"

#include <vector>

namespace quenmire::rfb {

// The pointer as a viewer that does not draw it itself sees it: its shape
// blended into the picture at its place, the hot spot on the place. A source
// whose frames leave the pointer out (the X screen read through XShm) gives
// the shape and the place; the update composer draws it for each viewer
// that did not name the cursor pseudo-encoding, so no viewer gets it twice.
//
// A value; any thread.
struct DrawnPointer {
    CursorShape shape;
    PointerPlace place;

    // The pixels the shape covers on a picture of `width` × `height`, cut to
    // the picture; an empty rectangle when it lies wholly off it.
    Rect area(int width, int height) const;

    // The pixels of `picture` within area(), with the shape blended over
    // them by its alpha: a frame the size of that area.
    FrameBuffer over(const FrameBuffer& picture) const;

    bool operator==(const DrawnPointer&) const = default;
};

// `rects` with `hole` cut out of them: a rectangle that meets it gives way
// to the at most four bands around it (above, left, right, below), and one
// that does not stays as it is.
std::vector<Rect> outside(const std::vector<Rect>& rects, const Rect& hole);

} // namespace quenmire::rfb
