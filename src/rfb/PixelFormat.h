#pragma once

#include "rfb/PixelBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quenmire::rfb {

// How a viewer wants pixels on the wire: the PIXEL_FORMAT record of RFB.
// Colours inside the engine are 8-bit red, green and blue; they become pixel
// values and bytes of this format only when a rectangle is written.
//
// A plain value: any thread may use its own copy.
struct PixelFormat {
    std::uint8_t bitsPerPixel = 32;
    // Useful bits of a pixel; of the encoders only ZRLE reads it.
    std::uint8_t depth = 24;
    bool bigEndian = false;
    // False: pixel values index a colour map, which this server does not serve.
    bool trueColor = true;
    std::uint16_t redMax = 255;
    std::uint16_t greenMax = 255;
    std::uint16_t blueMax = 255;
    std::uint8_t redShift = 16;
    std::uint8_t greenShift = 8;
    std::uint8_t blueShift = 0;

    bool operator==(const PixelFormat&) const = default;

    // The server's own format, sent in ServerInit and in force until the
    // viewer sends SetPixelFormat: 32 bits, depth 24, little-endian, true
    // colour, maxima 255, shifts 16, 8 and 0.
    static const PixelFormat standard;

    static constexpr std::size_t wireSize = 16;

    // The 16-byte wire form; flags as 1 or 0, maxima big-endian, zero padding.
    std::vector<std::uint8_t> serialized() const;

    // The format read from its wire form: absent unless `bytes` holds exactly
    // 16 bytes. Any non-zero flag byte means true; the padding is ignored.
    static std::optional<PixelFormat> parsing(std::span<const std::uint8_t> bytes);

    // Why the encoders cannot produce this format, worded for the viewer and
    // the log; absent when they can. Depth, maxima and shifts are never
    // refused: every combination is served as the arithmetic gives it.
    std::optional<std::string> unsupportedReason() const;

    // The pixel value of an 8-bit colour: each channel scaled to its maximum
    // (truncating) and shifted into place. A viewer chooses the shifts, so a
    // shift of 32 or more is legal input; that channel then contributes 0.
    std::uint32_t value(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
        return channel(r, redMax, redShift) | channel(g, greenMax, greenShift) |
               channel(b, blueMax, blueShift);
    }

    // Appends the pixel's bitsPerPixel / 8 bytes in this format's byte order
    // (nothing below 8 bits per pixel; zero bytes past the fourth).
    void append(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::vector<std::uint8_t>& out) const {
        const std::size_t size = bitsPerPixel / 8u;
        const std::size_t at = out.size();
        out.resize(at + size);
        PixelBytes::write(value(r, g, b), size, bigEndian, out.data() + at);
    }

    // The bits that the three colour fields can occupy in a pixel value.
    std::uint32_t usedBits() const;

  private:
    static std::uint32_t channel(std::uint8_t c, std::uint16_t max, std::uint8_t shift) {
        if (shift >= 32) return 0;
        return (std::uint32_t{c} * max / 255) << shift;
    }
};

inline constexpr PixelFormat PixelFormat::standard{
    .bitsPerPixel = 32,
    .depth = 24,
    .bigEndian = false,
    .trueColor = true,
    .redMax = 255,
    .greenMax = 255,
    .blueMax = 255,
    .redShift = 16,
    .greenShift = 8,
    .blueShift = 0,
};

} // namespace quenmire::rfb
