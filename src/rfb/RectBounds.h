#pragma once

#include "rfb/Rect.h"

#include <cstddef>
#include <cstdint>

namespace RemoteFramebufferServer {

// Whether every pixel of `rect` lies inside a frame `frameWidth` pixels wide
// whose RGBA bytes number `byteCount`: no negative field, the right edge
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

} // namespace RemoteFramebufferServer
