#pragma once

#include "rfb/Rect.h"

#include <cstddef>
#include <cstdint>

namespace quenmire::rfb {

// The part two rectangles share, worked out wide so that no edge overflows;
// an empty rectangle when they do not meet (a negative size counts as none).
inline Rect overlap(const Rect& a, const Rect& b) {
    const auto right = [](const Rect& r) { return std::int64_t{r.x} + (r.width > 0 ? r.width : 0); };
    const auto bottom = [](const Rect& r) { return std::int64_t{r.y} + (r.height > 0 ? r.height : 0); };
    const std::int64_t left = a.x > b.x ? a.x : b.x;
    const std::int64_t top = a.y > b.y ? a.y : b.y;
    const std::int64_t rightEdge = right(a) < right(b) ? right(a) : right(b);
    const std::int64_t bottomEdge = bottom(a) < bottom(b) ? bottom(a) : bottom(b);
    if (left >= rightEdge || top >= bottomEdge) return Rect{};
    return Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(rightEdge - left),
                static_cast<int>(bottomEdge - top)};
}

// Whether every pixel of `rect` lies inside a frame `frameWidth` pixels wide
// whose pixel bytes (four per pixel) number `byteCount`: no negative field, the right edge
// within the width, and the bytes reaching the end of the bottom row. The
// encoders read pixels by position and check this before the first read.
inline bool rectInsideFrame(const Rect& rect, int frameWidth, std::size_t byteCount) {
    if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 || frameWidth < 0) return false;
    if (std::int64_t{rect.x} + rect.width > frameWidth) return false;
    const auto rows = static_cast<std::uint64_t>(std::int64_t{rect.y} + rect.height);
    const auto width = static_cast<std::uint64_t>(frameWidth);
    // Divided rather than multiplied, so that no size can overflow.
    return rows == 0 || width == 0 || width <= byteCount / 4 / rows;
}

} // namespace quenmire::rfb
