/*
 * Turns a rectangle of frame pixels into length-prefixed ZRLE data. Each tile's pixels are
 * converted into values_ in the viewer's format, writeTile encodes them into row_ behind the tiles
 * before it, and each finished band of tiles is deflated through chunk_ into the output. The zlib
 * stream carries its history from band to band and from one rectangle to the next, whereas the
 * buffers hold nothing that a later tile or band needs.
 */
#define ZLIB_CONST
#include "rfb/ZRLEEncoder.h"

#include "rfb/FramePixel.h"
#include "rfb/FramebufferUpdate.h"
#include "rfb/RFBError.h"
#include "rfb/RectBounds.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace quenmire::rfb {

namespace {

// Output of each deflate call.
constexpr std::size_t chunkSize = 262144;

} // namespace

// deflateEnd frees what zlib allocated inside the stream but not the struct itself, so it has to
// run before the delete.
void ZRLEEncoder::DeflateEnd::operator()(z_stream_s* stream) const {
    deflateEnd(stream);
    delete stream;
}

ZRLEEncoder::DeflateStream ZRLEEncoder::makeDeflateStream() {
    // make_unique zeroes the struct, and the null allocator fields make zlib use its default
    // allocator. Until deflateInit succeeds the plain unique_ptr owns it, so a failure frees the
    // struct without calling deflateEnd on a stream that was never set up.
    auto stream = std::make_unique<z_stream>();
    if (deflateInit(stream.get(), 1) != Z_OK) return nullptr;
    return DeflateStream(stream.release());
}

std::unique_ptr<ZRLEEncoder> ZRLEEncoder::make() {
    DeflateStream stream = makeDeflateStream();
    if (!stream) return nullptr;
    return std::make_unique<ZRLEEncoder>(std::move(stream));
}

ZRLEEncoder::ZRLEEncoder(DeflateStream stream)
    : stream_(std::move(stream)), values_(tilePixels), indices_(tilePixels), runEnds_(tilePixels / 64),
      row_(1), chunk_(chunkSize) {}

std::int32_t ZRLEEncoder::number() const {
    return FramebufferUpdate::zrleEncoding;
}

void ZRLEEncoder::cutIntoBands(std::vector<Rect>& rects) const {
    std::vector<Rect> bands;
    bands.reserve(rects.size());
    for (const Rect& rect : rects) {
        const std::vector<Rect> cut = rows(rect);
        bands.insert(bands.end(), cut.begin(), cut.end());
    }
    rects = std::move(bands);
}

std::vector<Rect> ZRLEEncoder::rows(const Rect& rect) {
    if (rect.height <= tileSide) return {rect};
    std::vector<Rect> bands;
    for (int y = 0; y < rect.height; y += tileSide) {
        // A height of 150 gives bands of 64, 64 and 22 rows at offsets 0, 64 and 128.
        bands.push_back(Rect{rect.x, rect.y + y, rect.width, std::min(tileSide, rect.height - y)});
    }
    return bands;
}

void ZRLEEncoder::appendRect(std::span<const std::uint8_t> pixels, int frameWidth, const Rect& rect,
                             const PixelFormat& format, std::vector<std::uint8_t>& out) {
    if (!rectInsideFrame(rect, frameWidth, pixels.size())) {
        throw RFBError::malformed("a ZRLE rectangle outside its frame's pixels");
    }
    const CPixel cpixel(format);
    // The tables are rebuilt only when the format changes, so consecutive rectangles in one format
    // share them.
    if (!tables_ || tables_->first != format) tables_.emplace(format, PixelValues(format));
    const PixelValues& values = tables_->second;
    const bool valuesMatch = FramePixel::valuesMatch(format);

    // Kept as an index because appending may reallocate `out`. The four zero bytes hold the place
    // of the length, which is known only after compression.
    const std::size_t lengthAt = out.size();
    out.insert(out.end(), 4, 0);

    // The most one band can take: every tile raw.
    const auto width = static_cast<std::size_t>(rect.width);
    // The last term adds one type byte per tile. At width 100 with 3-byte pixels this is 19,200 +
    // 2 = 19,202 bytes. writeTile is given no capacity, so row_ must be large enough beforehand.
    const std::size_t bandLargest =
        width * tileSide * static_cast<std::size_t>(cpixel.byteCount) + (width + tileSide - 1) / tileSide;
    if (row_.size() < bandLargest) row_ = std::vector<std::uint8_t>(bandLargest);

    const auto stride = static_cast<std::size_t>(frameWidth) * FramePixel::size;
    for (int by = 0; by < rect.height; by += tileSide) {
        const int bandHeight = std::min(tileSide, rect.height - by);
        std::size_t at = 0;
        for (int bx = 0; bx < rect.width; bx += tileSide) {
            const int tileWidth = std::min(tileSide, rect.width - bx);
            // True only when a full tile follows: at width 150 the tile at 0 prefetches the one at
            // 64, but that one does not prefetch the last 22 columns.
            const bool nextTile = bx + 2 * tileSide <= rect.width;
            std::uint32_t* value = values_.data();
            for (int j = 0; j < bandHeight; ++j) {
                const std::uint8_t* pixel = pixels.data() +
                                            static_cast<std::size_t>(rect.y + by + j) * stride +
                                            static_cast<std::size_t>(rect.x + bx) * FramePixel::size;
                // The same row of the next tile is fetched meanwhile: a
                // band's 64 rows are more streams than the processor
                // follows on its own.
                if (nextTile) {
                    for (int line = 0; line < 4 * tileSide; line += 64)
                        __builtin_prefetch(pixel + 4 * tileSide + line);
                }
                if (valuesMatch) {
                    FramePixel::copyColours(pixel, static_cast<std::size_t>(tileWidth),
                                            reinterpret_cast<std::uint8_t*>(value));
                    // Rows are packed without gaps, so a narrow tile's values lie tileWidth apart,
                    // not 64.
                    value += tileWidth;
                    continue;
                }
                for (int i = 0; i < tileWidth; ++i, pixel += FramePixel::size) {
                    const std::uint32_t frame = FramePixel::read(pixel);
                    *value++ = values.red[FramePixel::red(frame)] | values.green[FramePixel::green(frame)] |
                               values.blue[FramePixel::blue(frame)];
                }
            }
            at += writeTile(tileWidth, bandHeight, cpixel, at);
        }
        // zlib may hold output back here, but it has taken all the input by the time this returns,
        // so the next band can overwrite row_.
        compress(row_.data(), at, Z_NO_FLUSH, out);
    }
    // Without this flush the end of the rectangle could stay inside zlib, and the length computed
    // next would leave it out.
    compress(nullptr, 0, Z_SYNC_FLUSH, out);

    const auto length = static_cast<std::uint32_t>(out.size() - lengthAt - 4);
    // Most significant byte first: a length of 300 is stored as 00 00 01 2C.
    for (int i = 0; i < 4; ++i)
        out[lengthAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
}

void ZRLEEncoder::compress(const std::uint8_t* data, std::size_t size, int flush,
                           std::vector<std::uint8_t>& out) {
    z_stream& z = *stream_;
    // next_in accepts a const pointer only because ZLIB_CONST is defined ahead of zlib.h.
    z.next_in = data;
    z.avail_in = static_cast<uInt>(size);
    do {
        z.next_out = chunk_.data();
        z.avail_out = static_cast<uInt>(chunk_.size());
        const int status = deflate(&z, flush);
        // Z_BUF_ERROR is no failure: when the previous call filled the chunk exactly, the extra
        // call may find nothing left to do.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            throw RFBError::malformed("the ZRLE data could not be compressed (zlib status " +
                                      std::to_string(status) + ")");
        }
        // A full chunk means more may be pending, so the loop goes on until one has room left:
        // 300,000 bytes come out as 262,144 and then 37,856.
        out.insert(out.end(), chunk_.data(), chunk_.data() + (chunk_.size() - z.avail_out));
    } while (z.avail_out == 0);
}

} // namespace quenmire::rfb
