#pragma once

namespace quenmire::rfb {

// One rectangle of a framebuffer update, in pixels with the origin at the
// top-left of the framebuffer.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const Rect&) const = default;
};

} // namespace quenmire::rfb
