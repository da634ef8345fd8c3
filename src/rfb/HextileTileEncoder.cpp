#include "rfb/HextileTileEncoder.h"

#include <algorithm>

namespace RemoteFramebufferServer {

namespace {

// Subencoding mask bits.
constexpr std::uint8_t raw = 1;
constexpr std::uint8_t backgroundSpecified = 2;
constexpr std::uint8_t foregroundSpecified = 4;
constexpr std::uint8_t anySubrects = 8;
constexpr std::uint8_t subrectsColoured = 16;

bool allEqual(const std::uint32_t* colours, int n, std::uint32_t colour) {
    for (int i = 0; i < n; ++i) {
        if (colours[i] != colour) return false;
    }
    return true;
}

std::uint8_t* writeSubPlace(const HextileSub& sub, std::uint8_t* at) {
    at[0] = static_cast<std::uint8_t>(sub.x << 4 | sub.y);
    at[1] = static_cast<std::uint8_t>((sub.w - 1) << 4 | (sub.h - 1));
    return at + 2;
}

} // namespace

HextileTileEncoder::HextileTileEncoder(const PixelFormat& format)
    : writer_(format), pixelSize_(static_cast<int>(writer_.pixelSize())) {}

int HextileTileEncoder::cover(const std::uint32_t* colours, int width, int height, std::uint32_t background,
                              HextileSub* subs, int limit) {
    // Bit x of covered[y]: pixel (x, y) belongs to a subrectangle already.
    std::array<std::uint16_t, tileSide> covered{};
    int n = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = colours + y * width;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t m = row[x];
            // Background pixels never join a subrectangle: growing needs m.
            if ((covered[y] >> x & 1) || m == background) continue;
            int k = 1;
            while (x + k < width && !(covered[y] >> (x + k) & 1) && row[x + k] == m)
                ++k;
            const auto span = static_cast<std::uint16_t>(((1u << k) - 1) << x);
            int r = 1;
            while (y + r < height && !(covered[y + r] & span) &&
                   allEqual(colours + (y + r) * width + x, k, m))
                ++r;
            if (n == limit) return -1;
            subs[n++] = HextileSub{x, y, k, r, m};
            for (int j = 0; j < r; ++j)
                covered[y + j] |= span;
            x += k - 1;
        }
    }
    return n;
}

int HextileTileEncoder::countColours(const std::uint32_t* colours, int n) {
    if (++stamp_ == 0) {
        slotStamps_.fill(0);
        stamp_ = 1;
    }
    int distinct = 0;
    int last = -1;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t colour = colours[i];
        // Neighbours repeat far more often than not.
        if (last >= 0 && distinct_[last] == colour) {
            ++counts_[last];
            continue;
        }
        std::size_t slot = (colour * 0x9E3779B1u) >> 23;
        while (slotStamps_[slot] == stamp_ && slotKeys_[slot] != colour)
            slot = (slot + 1) % slotCount;
        if (slotStamps_[slot] != stamp_) {
            slotStamps_[slot] = stamp_;
            slotKeys_[slot] = colour;
            slotIndices_[slot] = static_cast<std::uint16_t>(distinct);
            distinct_[distinct] = colour;
            counts_[distinct] = 0;
            ++distinct;
        }
        last = slotIndices_[slot];
        ++counts_[last];
    }
    return distinct;
}

std::size_t HextileTileEncoder::writeRaw(const std::uint32_t* colours, int n, std::uint8_t* out) {
    std::uint8_t* at = out;
    *at++ = raw;
    for (int i = 0; i < n; ++i)
        at = writeColour(colours[i], at);
    background_.reset();
    foreground_.reset();
    return static_cast<std::size_t>(at - out);
}

std::size_t HextileTileEncoder::encode(const std::uint32_t* colours, int width, int height,
                                       std::uint8_t* out) {
    const int n = width * height;
    const int p = pixelSize_;
    const int rawSize = n * p;
    std::uint8_t* at = out;

    if (allEqual(colours, n, colours[0])) {
        if (background_ == colours[0]) {
            *at++ = 0;
        } else {
            *at++ = backgroundSpecified;
            at = writeColour(colours[0], at);
            background_ = colours[0];
        }
        return static_cast<std::size_t>(at - out);
    }

    const int distinct = countColours(colours, n);
    // The most frequent colour is the background; of equals, the first seen.
    const auto mostFrequent = std::max_element(counts_.begin(), counts_.begin() + distinct) - counts_.begin();
    const std::uint32_t bg = distinct_[static_cast<std::size_t>(mostFrequent)];
    const bool bgNew = background_ != bg;

    if (distinct == 2) {
        const std::uint32_t fg = distinct_[mostFrequent == 0 ? 1 : 0];
        const bool fgNew = foreground_ != fg;
        // Encoded size 2 + new colours + 2 per subrectangle, below the raw size.
        const int fixed = 2 + (bgNew ? p : 0) + (fgNew ? p : 0);
        const int limit = std::min(255, rawSize - fixed - 1 < 0 ? -1 : (rawSize - fixed - 1) / 2);
        const int count = limit < 1 ? -1 : cover(colours, width, height, bg, subs_.data(), limit);
        if (count < 0) return writeRaw(colours, n, out);
        *at++ = static_cast<std::uint8_t>(anySubrects | (fgNew ? foregroundSpecified : 0) |
                                          (bgNew ? backgroundSpecified : 0));
        if (bgNew) at = writeColour(bg, at);
        if (fgNew) at = writeColour(fg, at);
        background_ = bg;
        foreground_ = fg;
        *at++ = static_cast<std::uint8_t>(count);
        for (int i = 0; i < count; ++i)
            at = writeSubPlace(subs_[static_cast<std::size_t>(i)], at);
        return static_cast<std::size_t>(at - out);
    }

    // Encoded size 2 + new background + (pixel + 2) per subrectangle, below
    // the raw size; every colour but the background needs one at least.
    const int fixed = 2 + (bgNew ? p : 0);
    const int limit = std::min(255, rawSize - fixed - 1 < 0 ? -1 : (rawSize - fixed - 1) / (p + 2));
    const int count = limit < distinct - 1 ? -1 : cover(colours, width, height, bg, subs_.data(), limit);
    if (count < 0) return writeRaw(colours, n, out);
    *at++ = static_cast<std::uint8_t>(anySubrects | subrectsColoured | (bgNew ? backgroundSpecified : 0));
    if (bgNew) at = writeColour(bg, at);
    background_ = bg;
    foreground_.reset();
    *at++ = static_cast<std::uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        const HextileSub& sub = subs_[static_cast<std::size_t>(i)];
        at = writeColour(sub.color, at);
        at = writeSubPlace(sub, at);
    }
    return static_cast<std::size_t>(at - out);
}

} // namespace RemoteFramebufferServer
