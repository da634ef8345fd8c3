/*
 * Converts a viewer's pixel format to and from its 16-byte wire record, tells whether the encoders
 * can serve it, and works out which bits of a pixel its colours use. Parsing checks nothing but
 * the length, so a parsed format may hold any depth, maxima or shifts; unsupportedReason() is the
 * separate test of pixel size and true colour.
 */
#include "rfb/PixelFormat.h"

#include "rfb/BigEndian.h"

#include <bit>

namespace quenmire::rfb {

namespace {

// The mask of one channel's field: maximum 255 at shift 16 gives 0xFF0000. A maximum of 5 (binary
// 101) gives 7, since smaller values such as 3 use the middle bit.
std::uint32_t channelBits(std::uint16_t max, std::uint8_t shift) {
    if (shift >= 32) return 0;
    // k significant bits of the maximum: 8 for 255, 16 for 65,535, 0 for 0.
    int k = std::bit_width(max);
    std::uint32_t ones = (std::uint32_t{1} << k) - 1; // k <= 16, so this never overflows
    return ones << shift;
}

} // namespace

std::vector<std::uint8_t> PixelFormat::serialized() const {
    std::vector<std::uint8_t> out;
    out.reserve(wireSize);
    out.push_back(bitsPerPixel);
    out.push_back(depth);
    out.push_back(bigEndian ? 1 : 0);
    out.push_back(trueColor ? 1 : 0);
    BigEndian::append<std::uint16_t>(out, redMax);
    BigEndian::append<std::uint16_t>(out, greenMax);
    BigEndian::append<std::uint16_t>(out, blueMax);
    out.push_back(redShift);
    out.push_back(greenShift);
    out.push_back(blueShift);
    // Padding: the fields above take 13 bytes.
    out.insert(out.end(), 3, 0);
    return out;
}

std::optional<PixelFormat> PixelFormat::parsing(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != wireSize) return std::nullopt;
    PixelFormat format;
    format.bitsPerPixel = bytes[0];
    format.depth = bytes[1];
    format.bigEndian = bytes[2] != 0;
    format.trueColor = bytes[3] != 0;
    format.redMax = BigEndian::read<std::uint16_t>(bytes, 4);
    format.greenMax = BigEndian::read<std::uint16_t>(bytes, 6);
    format.blueMax = BigEndian::read<std::uint16_t>(bytes, 8);
    format.redShift = bytes[10];
    format.greenShift = bytes[11];
    format.blueShift = bytes[12];
    return format;
}

std::optional<std::string> PixelFormat::unsupportedReason() const {
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 32) {
        return "unsupported bits-per-pixel " + std::to_string(bitsPerPixel) + " (RFB allows 8, 16 or 32)";
    }
    if (!trueColor) return "colour-map (palette) pixel formats are not supported";
    return std::nullopt;
}

std::uint32_t PixelFormat::usedBits() const {
    return channelBits(redMax, redShift) | channelBits(greenMax, greenShift) |
           channelBits(blueMax, blueShift);
}

} // namespace quenmire::rfb
