/*
 * Serialises update messages into a caller's byte vector. The numbers a function is given pass
 * check16 before it writes, so a throw leaves the caller's vector unchanged. The two whole-message
 * builders start with appendHeader, whose count must match the rectangles that follow.
 */
#include "rfb/FramebufferUpdate.h"

#include "rfb/BigEndian.h"

#include <stdexcept>
#include <string>

namespace quenmire::rfb::FramebufferUpdate {

namespace {

void check16(int value, const char* what) {
    if (value < 0 || value > 65535) {
        throw std::invalid_argument(std::string("a framebuffer update's ") + what + " of " +
                                    std::to_string(value) + " does not fit in 16 bits");
    }
}

// `value` has passed check16.
void append16(int value, std::vector<std::uint8_t>& out) {
    BigEndian::append<std::uint16_t>(out, static_cast<std::uint16_t>(value));
}

} // namespace

void appendHeader(int rectangles, std::vector<std::uint8_t>& out) {
    check16(rectangles, "rectangle count");
    // The message type, 0, then one byte of padding.
    out.push_back(0);
    out.push_back(0);
    append16(rectangles, out);
}

void appendRectHeader(const Rect& rect, std::int32_t encoding, std::vector<std::uint8_t>& out) {
    check16(rect.x, "x");
    check16(rect.y, "y");
    check16(rect.width, "width");
    check16(rect.height, "height");
    append16(rect.x, out);
    append16(rect.y, out);
    append16(rect.width, out);
    append16(rect.height, out);
    // The signed number goes out as its two's complement: -223 becomes FF FF FF 21.
    BigEndian::append<std::uint32_t>(out, static_cast<std::uint32_t>(encoding));
}

void appendCopyRect(const Rect& rect, int sourceX, int sourceY, std::vector<std::uint8_t>& out) {
    // The source is checked here and the rectangle inside appendRectHeader before it writes, so no
    // half-written rectangle can remain.
    check16(sourceX, "CopyRect source x");
    check16(sourceY, "CopyRect source y");
    appendRectHeader(rect, copyRectEncoding, out);
    append16(sourceX, out);
    append16(sourceY, out);
}

std::vector<std::uint8_t> empty() {
    std::vector<std::uint8_t> message;
    appendHeader(0, message);
    return message;
}

std::vector<std::uint8_t> desktopSize(int width, int height) {
    std::vector<std::uint8_t> message;
    appendHeader(1, message);
    // A size out of range throws after the header is written, but only the local message is lost.
    appendRectHeader(Rect{0, 0, width, height}, desktopSizeEncoding, message);
    return message;
}

} // namespace quenmire::rfb::FramebufferUpdate
