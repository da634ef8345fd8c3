/*
 * Converts the screen's raw pixels to the frame's format. `make` checks the visual and its masks,
 * works out a shift, a width and a scaling table for each channel, and so settles which of three
 * ways `convert` takes: a straight copy for the usual layout, a lookup for 16-bit pixels, or
 * arithmetic on each pixel. In the last two, `read` puts the pixel's bytes together in the
 * server's order and `framePixel` turns the number into colours.
 */
#include "x11/X11PixelLayout.h"

#include "x11/X11Error.h"

#include "rfb/FramePixel.h"

#include <bit>
#include <cstring>
#include <string>

namespace quenmire::x11 {

namespace {

// The X protocol's number for the TrueColor visual class.
constexpr int trueColor = 4;

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// A run of ones, such as 0xf800.
bool isRun(std::uint32_t mask) {
    // Zero goes first, because it has 32 trailing zeros and a shift by 32 is undefined.
    if (mask == 0) return false;
    // Moved down to bit 0, a run is one less than a power of two, so adding one shares no bit with
    // it: 0xf800 becomes 0x1f, and 0x1f & 0x20 is 0. The broken 0xf400 becomes 0x3d, and 0x3d &
    // 0x3e is not.
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

} // namespace

X11PixelLayout X11PixelLayout::make(int visualClass, int bitsPerPixel, bool mostSignificantFirst,
                                    std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask) {
    if (visualClass != trueColor)
        throw X11Error("the screen's visual is not TrueColor (class " + std::to_string(visualClass) +
                       "), and only TrueColor screens can be shared");
    if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        throw X11Error("the screen has " + std::to_string(bitsPerPixel) +
                       " bits per pixel, and only 16, 24 and 32 can be shared");
    X11PixelLayout layout;
    layout.bitsPerPixel_ = bitsPerPixel;
    layout.mostSignificantFirst_ = mostSignificantFirst;
    layout.masks_ = {redMask, greenMask, blueMask};
    // The first value too large for a pixel, held in 64 bits because 2^32 does not fit in 32. With
    // 16-bit pixels it is 0x10000, so a mask of 0x1f0000 is turned away.
    const std::uint64_t limit = bitsPerPixel == 32 ? 0x100000000ULL : (1ULL << bitsPerPixel);
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const std::uint32_t mask = layout.masks_[channel];
        if (!isRun(mask) || mask >= limit)
            throw X11Error("the screen's colour masks (" + hex(redMask) + ", " + hex(greenMask) + ", " +
                           hex(blueMask) + ") do not fit its " + std::to_string(bitsPerPixel) +
                           "-bit pixels");
        layout.shifts_[channel] = std::countr_zero(mask);
        layout.widths_[channel] = std::popcount(mask);
        const int width = layout.widths_[channel];
        // A channel wider than 8 bits needs no more than 256 entries, because framePixel drops its
        // low bits before the lookup.
        const int values = width >= 8 ? 256 : 1 << width;
        for (int value = 0; value < values; ++value) {
            // A narrow channel's value becomes the least 8-bit value that a
            // viewer's format narrows back to it (c * max / 255, truncating),
            // so that a viewer in the screen's own format reads every pixel
            // as the screen holds it; full scale stays 255.
            int scaled = value;
            if (width < 8) {
                const int max = values - 1;
                // Rounds up. With 5 bits, 1 becomes (255 + 30) / 31 = 9, and 9 * 31 / 255 gives 1
                // again; rounding down would give 8, which narrows to 0.
                scaled = (value * 255 + max - 1) / max;
            }
            layout.scaled_[channel][static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(scaled);
        }
    }
    if ((redMask & greenMask) || (redMask & blueMask) || (greenMask & blueMask))
        throw X11Error("the screen's colour masks (" + hex(redMask) + ", " + hex(greenMask) + ", " +
                       hex(blueMask) + ") overlap");
    // The usual screen: 32-bit pixels 0x00RRGGBB in this machine's order,
    // the frame's own layout.
    layout.usual_ = bitsPerPixel == 32 &&
                    layout.masks_ == std::array<std::uint32_t, 3>{0xff0000, 0xff00, 0xff} &&
                    mostSignificantFirst == (std::endian::native == std::endian::big);
    // Filled last, since framePixel needs the masks, shifts, widths and scaling tables set above.
    if (bitsPerPixel == 16) {
        auto table = std::make_shared<std::vector<std::uint32_t>>(65536);
        for (std::uint32_t value = 0; value < 65536; ++value)
            (*table)[value] = layout.framePixel(value);
        layout.sixteen_ = std::move(table);
    }
    return layout;
}

std::uint32_t X11PixelLayout::framePixel(std::uint32_t value) const {
    std::array<std::uint8_t, 3> channel{};
    for (std::size_t index = 0; index < 3; ++index) {
        std::uint32_t raw = (value & masks_[index]) >> shifts_[index];
        // Keeps the top 8 bits, so the index stays below 256: a 10-bit 0x3ff becomes 0xff.
        if (widths_[index] > 8) raw >>= widths_[index] - 8;
        channel[index] = scaled_[index][raw];
    }
    return rfb::FramePixel::of(channel[0], channel[1], channel[2]);
}

std::uint32_t X11PixelLayout::read(const std::uint8_t* pixel) const {
    const int bytes = bytesPerPixel();
    std::uint32_t value = 0;
    for (int index = 0; index < bytes; ++index) {
        // Bytes are taken from the most significant down. The bytes 34 12 from a server that sends
        // the least significant first are read from the end, giving 0x1234.
        const int position = mostSignificantFirst_ ? index : bytes - 1 - index;
        value = (value << 8) | pixel[position];
    }
    return value;
}

void X11PixelLayout::convert(const std::uint8_t* source, std::size_t sourceStride, int width, int height,
                             std::uint8_t* target, std::size_t targetStride) const {
    const auto count = static_cast<std::size_t>(width);
    for (int row = 0; row < height; ++row) {
        // Strides are in bytes and apart from the width, so padding at the end of a row is stepped
        // over on either side.
        const std::uint8_t* in = source + static_cast<std::size_t>(row) * sourceStride;
        std::uint8_t* out = target + static_cast<std::size_t>(row) * targetStride;
        if (usual_) {
            // The server's padding byte is left to its drawing: Render
            // writes it where core drawing does not. Cleared in the copy,
            // it costs nothing and keeps a picture's bytes its own.
            rfb::FramePixel::copyColours(in, count, out);
        } else if (sixteen_) {
            // Two bytes make at most 65535, so the table has an entry for each value read.
            const std::vector<std::uint32_t>& table = *sixteen_;
            for (std::size_t x = 0; x < count; ++x)
                rfb::FramePixel::write(table[read(in + x * 2)], out + x * rfb::FramePixel::size);
        } else {
            const std::size_t step = static_cast<std::size_t>(bytesPerPixel());
            for (std::size_t x = 0; x < count; ++x)
                rfb::FramePixel::write(framePixel(read(in + x * step)), out + x * rfb::FramePixel::size);
        }
    }
}

} // namespace quenmire::x11
