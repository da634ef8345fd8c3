#include "rfb/FramebufferUpdate.h"

#include <stdexcept>
#include <string>

namespace RemoteFramebufferServer::FramebufferUpdate {

namespace {

void append16(int value, const char* what, std::vector<std::uint8_t>& out) {
    if (value < 0 || value > 65535) {
        throw std::invalid_argument(std::string("a framebuffer update's ") + what + " of " + std::to_string(value) +
                                    " does not fit in 16 bits");
    }
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void append32(std::int32_t value, std::vector<std::uint8_t>& out) {
    const auto bits = static_cast<std::uint32_t>(value);
    out.push_back(static_cast<std::uint8_t>(bits >> 24));
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
    out.push_back(static_cast<std::uint8_t>(bits));
}

} // namespace

void appendHeader(int rectangles, std::vector<std::uint8_t>& out) {
    out.push_back(0);
    out.push_back(0);
    append16(rectangles, "rectangle count", out);
}

void appendRectHeader(const Rect& rect, std::int32_t encoding, std::vector<std::uint8_t>& out) {
    append16(rect.x, "x", out);
    append16(rect.y, "y", out);
    append16(rect.width, "width", out);
    append16(rect.height, "height", out);
    append32(encoding, out);
}

void appendCopyRect(const Rect& rect, int sourceX, int sourceY, std::vector<std::uint8_t>& out) {
    appendRectHeader(rect, copyRectEncoding, out);
    append16(sourceX, "CopyRect source x", out);
    append16(sourceY, "CopyRect source y", out);
}

std::vector<std::uint8_t> empty() {
    std::vector<std::uint8_t> message;
    appendHeader(0, message);
    return message;
}

std::vector<std::uint8_t> desktopSize(int width, int height) {
    std::vector<std::uint8_t> message;
    appendHeader(1, message);
    appendRectHeader(Rect{0, 0, width, height}, desktopSizeEncoding, message);
    return message;
}

} // namespace RemoteFramebufferServer::FramebufferUpdate
