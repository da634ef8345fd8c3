#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quenmire::rfb {

// A pointer image with its hot spot, for the cursor pseudo-encoding: four
// bytes per pixel (red, green, blue, alpha), rows top to bottom.
//
// The factories establish the invariants or give no shape: width and height
// are 1 to 65,535, the hot spot lies inside the image, and the bytes number
// exactly width × height × 4. A value whose bytes are shared storage that
// nobody modifies; any thread may read it.
class CursorShape {
  public:
    static constexpr int largestSide = 65535;

    // A shape from straight (not premultiplied) RGBA bytes; absent when a side
    // is outside 1 to 65,535 or the bytes do not number width × height × 4.
    // The hot spot is clamped into the image.
    static std::optional<CursorShape> make(int width, int height, int hotspotX, int hotspotY,
                                           std::vector<std::uint8_t> rgba);

    // A shape from 32-bit pixels with premultiplied alpha (alpha in bits 24
    // to 31, then red, green and blue), `width` per row, whole: the cursor
    // pseudo-encoding carries any size up to `largestSide`. Absent for a
    // negative side, one past `largestSide` or too few pixels; `invisible`
    // for a side of 0.
    static std::optional<CursorShape> fromPremultipliedARGB(std::span<const std::uint32_t> pixels, int width,
                                                            int height, int hotspotX, int hotspotY);

    // One fully transparent pixel with its hot spot at (0, 0).
    static CursorShape invisible();

    int width() const { return width_; }
    int height() const { return height_; }
    int hotspotX() const { return hotspotX_; }
    int hotspotY() const { return hotspotY_; }
    const std::vector<std::uint8_t>& rgba() const { return *rgba_; }

    bool operator==(const CursorShape& other) const {
        return width_ == other.width_ && height_ == other.height_ && hotspotX_ == other.hotspotX_ &&
               hotspotY_ == other.hotspotY_ && (rgba_ == other.rgba_ || *rgba_ == *other.rgba_);
    }

  private:
    CursorShape(int width, int height, int hotspotX, int hotspotY,
                std::shared_ptr<const std::vector<std::uint8_t>> rgba)
        : width_(width), height_(height), hotspotX_(hotspotX), hotspotY_(hotspotY), rgba_(std::move(rgba)) {}

    int width_;
    int height_;
    int hotspotX_;
    int hotspotY_;
    std::shared_ptr<const std::vector<std::uint8_t>> rgba_;
};

} // namespace quenmire::rfb
