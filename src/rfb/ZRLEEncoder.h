#pragma once

#include "rfb/CPixel.h"
#include "rfb/Encoder.h"
#include "rfb/PixelFormat.h"
#include "rfb/PixelValues.h"
#include "rfb/Rect.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

struct z_stream_s;

namespace quenmire::rfb {

// Writes ZRLE rectangles (encoding 16) for one connection: each rectangle's
// pixels in 64 × 64 tiles, every tile in the smallest of the ZRLE forms
// (raw, solid, packed palette, plain or palette run-length), all of it
// compressed into one zlib stream that lasts as long as the encoder. Every
// ZRLE rectangle of a connection must therefore go through the same encoder,
// in the order sent. Each rectangle ends with a sync flush, so that the
// viewer can decode it whole, while the compression history carries over.
//
// All working memory is allocated once per encoder (the band buffer grows
// to the widest band seen); a tile allocates nothing. The channel tables
// follow the pixel format of the last rectangle.
//
// As an Encoder its data is the connection's own, never shared, and
// rectangles go in bands of 64 rows (rows()).
//
// Not thread-safe: one session's task uses it, one call at a time.
class ZRLEEncoder final : public Encoder {
  public:
    static constexpr int tileSide = 64;

    struct DeflateEnd {
        void operator()(z_stream_s* stream) const;
    };
    // A zlib deflate stream; ended and freed with its owner.
    using DeflateStream = std::unique_ptr<z_stream_s, DeflateEnd>;

    // A deflate stream at compression level 1; none when zlib cannot make one.
    static DeflateStream makeDeflateStream();

    // An encoder over a new level-1 stream; none when zlib cannot make the
    // stream, in which case the session sends other encodings instead.
    static std::unique_ptr<ZRLEEncoder> make();

    // Takes the stream, which must have been set up with deflateInit.
    explicit ZRLEEncoder(DeflateStream stream);

    ZRLEEncoder(const ZRLEEncoder&) = delete;
    ZRLEEncoder& operator=(const ZRLEEncoder&) = delete;

    // Appends the ZRLE data of `rect` of a frame (its 4-byte big-endian
    // length, then the compressed tiles), in `format`; the rectangle's header
    // is the caller's. `pixels` is the frame's bytes (see FramePixel),
    // `frameWidth` pixels per row.
    //
    // Throws RFBError (malformed): "a ZRLE rectangle outside its frame's
    // pixels" before appending anything; "the ZRLE data could not be
    // compressed (zlib status N)" when deflate fails, after a part of the
    // rectangle has been appended. The stream is then of no further use.
    void appendRect(std::span<const std::uint8_t> pixels, int frameWidth, const Rect& rect,
                    const PixelFormat& format, std::vector<std::uint8_t>& out) override;

    std::int32_t number() const override;
    bool sharesData() const override { return false; }
    // Each rectangle as rows() cuts it.
    void cutIntoBands(std::vector<Rect>& rects) const override;

    // The rectangle cut into bands of 64 rows from its top (the last may be
    // lower), or the rectangle itself when it is 64 rows high or less.
    static std::vector<Rect> rows(const Rect& rect);

  private:
    static constexpr int tilePixels = tileSide * tileSide;

    // The colours of one tile in order of first appearance, at most 127, in
    // an open-addressed table of 256 slots.
    struct Palette {
        static constexpr int largest = 127;
        // 0 for an empty slot, else the colour's index + 1.
        std::array<std::uint8_t, 256> slots{};
        std::array<std::uint32_t, 256> keys{};
        std::array<std::uint32_t, largest> colours{};
        int count = 0;

        void clear() {
            slots.fill(0);
            count = 0;
        }
        // The colour's index, adding it when new; -1 when it is new and the
        // palette is full.
        int index(std::uint32_t value);
    };

    // Encodes the tile whose values are in values_ into row_ at `at`; returns
    // the bytes written.
    std::size_t writeTile(int width, int height, const CPixel& cpixel, std::size_t at);
    // Feeds `size` bytes to deflate with `flush`, appending what comes out.
    void compress(const std::uint8_t* data, std::size_t size, int flush, std::vector<std::uint8_t>& out);

    DeflateStream stream_;
    std::vector<std::uint32_t> values_;
    std::vector<std::uint8_t> indices_;
    // Bit i of runEnds_ (in 64-bit words): pixel i of the tile ends a run.
    std::vector<std::uint64_t> runEnds_;
    Palette palette_;
    std::vector<std::uint8_t> row_;
    std::vector<std::uint8_t> chunk_;
    std::optional<std::pair<PixelFormat, PixelValues>> tables_;
};

} // namespace quenmire::rfb
