#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quenmire::x11 {

// How an X server lays out the screen's pixels in the images it sends, and
// the conversion of such pixels into a frame's pixels (rfb::FramePixel):
// a copy for the usual screen, whose pixels already are the frame's.
// Only TrueColor screens of 16, 24 or 32 bits per pixel are taken, each
// channel read through its mask: a colour map would have to be followed as
// it changes, which no desktop of this century needs.
//
// A value once made; `convert` may be called from any thread.
class X11PixelLayout {
  public:
    // Throws X11Error saying why a screen is refused: a visual class other
    // than TrueColor, another pixel size, or masks that are not runs of bits.
    // `visualClass` is Xlib's (TrueColor is 4); `mostSignificantFirst` is
    // the image byte order.
    static X11PixelLayout make(int visualClass, int bitsPerPixel, bool mostSignificantFirst,
                               std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask);

    int bitsPerPixel() const { return bitsPerPixel_; }
    int bytesPerPixel() const { return bitsPerPixel_ / 8; }

    // Converts `width` × `height` pixels whose rows start `sourceStride`
    // bytes apart into frame pixels whose rows start `targetStride` bytes
    // apart, their top byte zero.
    void convert(const std::uint8_t* source, std::size_t sourceStride, int width, int height,
                 std::uint8_t* target, std::size_t targetStride) const;

    bool operator==(const X11PixelLayout& other) const {
        return bitsPerPixel_ == other.bitsPerPixel_ && mostSignificantFirst_ == other.mostSignificantFirst_ &&
               masks_ == other.masks_;
    }

  private:
    X11PixelLayout() = default;
    std::uint32_t read(const std::uint8_t* pixel) const;
    std::uint32_t framePixel(std::uint32_t value) const;

    int bitsPerPixel_ = 32;
    bool mostSignificantFirst_ = false;
    // 32-bit pixels 0x00RRGGBB in this machine's byte order.
    bool usual_ = false;
    std::array<std::uint32_t, 3> masks_{};
    std::array<int, 3> shifts_{};
    std::array<int, 3> widths_{};
    // Each channel's values scaled to 0 to 255, for channels of at most 8
    // bits; wider channels keep their top 8 bits.
    std::array<std::array<std::uint8_t, 256>, 3> scaled_{};
    // For 16-bit pixels: every pixel value's frame pixel, as a whole table.
    std::shared_ptr<const std::vector<std::uint32_t>> sixteen_;
};

} // namespace quenmire::x11
