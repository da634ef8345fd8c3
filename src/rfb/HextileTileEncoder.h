#pragma once

#include "rfb/HextileEncoder.h"
#include "rfb/PixelWriter.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace quenmire::rfb {

// The tile step of the Hextile encoder: encodes one tile of at most 16 × 16
// colours at a time, remembering the background and foreground last sent.
// One object serves one rectangle; all its working memory is inside it, so
// no tile allocates. It is large (some 40 KiB): keep it on the heap.
//
// A tile is first analysed into its colours (in order of first appearance,
// with their counts), the index of each pixel's colour, and, per colour, a
// bit mask of the pixels of each row that have it. The greedy cover of
// subrectangles then works on those masks.
//
// Used by one thread at a time.
class HextileTileEncoder {
  public:
    static constexpr int tileSide = 16;
    static constexpr int tilePixels = tileSide * tileSide;
    // The most one tile can take: the Raw mask and pixels of the widest size
    // a format can name (255 bits, 31 bytes).
    static constexpr std::size_t largestTile = 1 + tilePixels * 31;

    // Which instructions the tile step may use: the best this processor
    // has, or only those every processor has (which other processors run,
    // and tests try here).
    enum class Instructions { best, portable };

    explicit HextileTileEncoder(const PixelFormat& format, Instructions instructions = Instructions::best);

    // Reads the tile of `width` × `height` (1 to 16 each) frame pixels (see
    // FramePixel) that starts at `pixels`, rows `stride` bytes apart, as
    // the next tile to encode.
    void load(const std::uint8_t* pixels, std::size_t stride, int width, int height);

    // Appends the tile last loaded, remembering the colours it sends for
    // the next tile.
    void encode(std::vector<std::uint8_t>& out);

    // The greedy cover of the tile's pixels that are not `background` into
    // `subs` (room for tilePixels); returns the count. `width` and `height`
    // are 0 to 16. Colours are compared, never converted, so any numbering
    // serves. Leaves the remembered colours alone.
    int subrectangles(const std::uint32_t* colours, int width, int height, std::uint32_t background,
                      HextileSub* subs);

  private:
    // The tile's bytes unless it goes raw, at out (room for largestTile);
    // 0 when it goes raw.
    std::size_t encodeCoded(const std::uint32_t* colours, int width, int height, std::uint8_t* out);
    void appendRaw(const std::uint32_t* colours, int n, std::vector<std::uint8_t>& out);
    // Fills distinct_ and counts_ for the tile, and either masks_ (a few
    // colours) or indices_ (many); returns the number of colours, or enough + 1 as soon as
    // there are more than `enough`.
    int analyse(const std::uint32_t* colours, int width, int height, int enough);
    // The same for a tile of at most `few` colours, with masks_; -1 for more.
    static constexpr int few = 4;
    int analyseFew(const std::uint32_t* colours, int width, int height);
    // The same through the hash table, for tiles of more than a few colours.
    int analyseMany(const std::uint32_t* colours, int width, int height, int enough);
    bool moreColoursThan(const std::uint32_t* colours, int n, int enough);
    void buildMasks(int width, int height, int distinct);
    // The index of the colour of pixel (x, y), from indices_ or the masks.
    std::size_t colourAt(int x, int y, int width) const;
    // The greedy cover of the pixels whose colour is not the one of index
    // `background` (none: -1) into subs_; the count, or -1 as soon as more
    // than `limit` would be needed.
    int cover(int width, int height, int distinct, int background, int limit);
    // Whether every cover of the tile, whatever its background, needs more
    // than `limit` subrectangles.
    static bool needsMoreSubrectanglesThan(const std::uint32_t* colours, int width, int height, int limit);
    // A lower bound of the subrectangles of any cover of the tile, from its
    // 2 × 2 blocks alone; colours[-1] must be readable.
    int blockBound(const std::uint32_t* colours, int width, int height) const;
    std::uint8_t* writeColour(std::uint32_t colour, std::uint8_t* at) const {
        if (wire_) {
            std::memcpy(at, &colour, 4);
            return at + 4;
        }
        return writer_.write(writer_.value(colour), at);
    }

    PixelWriter writer_;
    int pixelSize_;
    // Which byte of a frame pixel goes to each byte of a tile colour, in
    // memory order; `noByte` for a zero byte. For a format of four bytes
    // with 8-bit channels in whole bytes (the server's own, among others)
    // the colours are the very pixels of the wire, so that a raw tile is a
    // copy (wire_). Otherwise a colour is the frame pixel's colour bits
    // (0x00RRGGBB), which the writer converts.
    static constexpr std::uint8_t noByte = 0x80;
    std::array<std::uint8_t, 4> order_;
    bool wire_ = false;
    // Whether the colours are the frame pixels with the top byte cleared,
    // as for the server's own format: then a tile loads as a copy.
    bool colourBitsOnly_ = false;
    bool avx2_ = false;
    // order_ as the control of a byte shuffle of eight pixels.
    std::array<std::uint8_t, 32> shuffle_;
    std::optional<std::uint32_t> background_;
    std::optional<std::uint32_t> foreground_;
    // Whether the tile before went raw.
    bool lastRaw_ = false;

    // The tile loaded, row by row, after one zero colour that the block
    // bound reads before the first row.
    std::array<std::uint32_t, 1 + tilePixels> tile_{};
    int width_ = 0;
    int height_ = 0;
    std::array<std::uint8_t, largestTile> bytes_;

    // The colours of the tile in order of first appearance, how many pixels
    // have each, and each pixel's colour index, row by row. Like the masks
    // and the subrectangles, written for each tile before they are read,
    // so left unset at first.
    std::array<std::uint32_t, tilePixels> distinct_;
    std::array<int, tilePixels> counts_;
    std::array<std::uint8_t, tilePixels> indices_;
    // masks_[c][y]: bit x is set when pixel (x, y) has colour c.
    std::array<std::array<std::uint32_t, tileSide>, tilePixels> masks_;
    // Whether masks_ and indices_ hold the current tile's colours.
    bool masksBuilt_ = false;
    bool indicesBuilt_ = false;

    // An open-addressed index of a tile's colours for tiles of many colours;
    // a slot is in use only when its stamp is the current tile's, so
    // nothing is cleared per tile.
    static constexpr std::size_t slotCount = 512;
    std::array<std::uint32_t, slotCount> slotKeys_;
    std::array<std::uint32_t, slotCount> slotStamps_{};
    std::array<std::uint8_t, slotCount> slotIndices_;
    std::uint32_t stamp_ = 0;
    // The table of moreColoursThan, likewise stamped: 1,024 slots.
    std::array<std::uint32_t, 1024> boundStamps_{};
    std::uint32_t boundStamp_ = 0;

    std::array<HextileSub, tilePixels> subs_;
};

} // namespace quenmire::rfb
