#pragma once

namespace quenmire::rfb {

// Where the pointer's hot spot is on the picture, in pixels from its
// top-left corner; it may lie off the picture.
struct PointerPlace {
    int x = 0;
    int y = 0;

    bool operator==(const PointerPlace&) const = default;
};

} // namespace quenmire::rfb
