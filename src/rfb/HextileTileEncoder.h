#pragma once

#include "rfb/HextileEncoder.h"
#include "rfb/PixelWriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace RemoteFramebufferServer {

// The tile step of the Hextile encoder: encodes one tile of at most 16 × 16
// colours at a time, remembering the background and foreground last sent.
// One object serves one rectangle; all its working memory is inside it, so
// no tile allocates.
//
// Used by one thread at a time.
class HextileTileEncoder {
  public:
    static constexpr int tileSide = 16;
    static constexpr int tilePixels = tileSide * tileSide;
    // The most one tile can take: the Raw mask and pixels of the widest size
    // a format can name (255 bits, 31 bytes).
    static constexpr std::size_t largestTile = 1 + tilePixels * 31;

    explicit HextileTileEncoder(const PixelFormat& format);

    // Writes the tile whose 0x00RRGGBB colours are `colours`, row by row,
    // `width` × `height` (1 to 16 each), at `out`, which has room for
    // largestTile bytes; returns the bytes written.
    std::size_t encode(const std::uint32_t* colours, int width, int height, std::uint8_t* out);

    // The greedy cover of the tile's non-background pixels into `subs`
    // (room for tilePixels); the count, or -1 as soon as more than `limit`
    // would be needed. Width at most 16.
    static int cover(const std::uint32_t* colours, int width, int height, std::uint32_t background,
                     HextileSub* subs, int limit);

  private:
    // Counts the tile's colours into distinct_ and counts_, in order of first
    // appearance; returns how many there are.
    int countColours(const std::uint32_t* colours, int n);
    std::uint8_t* writeColour(std::uint32_t colour, std::uint8_t* at) const {
        return writer_.write(writer_.valueOfColour(colour), at);
    }
    std::size_t writeRaw(const std::uint32_t* colours, int n, std::uint8_t* out);

    PixelWriter writer_;
    int pixelSize_;
    std::optional<std::uint32_t> background_;
    std::optional<std::uint32_t> foreground_;

    // An open-addressed count of one tile's colours; a slot is in use only
    // when its stamp is the current tile's, so nothing is cleared per tile.
    static constexpr std::size_t slotCount = 512;
    std::array<std::uint32_t, slotCount> slotKeys_{};
    std::array<std::uint32_t, slotCount> slotStamps_{};
    std::array<std::uint16_t, slotCount> slotIndices_{};
    std::uint32_t stamp_ = 0;
    std::array<std::uint32_t, tilePixels> distinct_{};
    std::array<int, tilePixels> counts_{};
    std::array<HextileSub, tilePixels> subs_{};
};

} // namespace RemoteFramebufferServer
