// ZRLE rectangles, as RFB defines them, into the model: one inflate stream
// for the model's life, 64 × 64 tiles of compressed pixels.
#include "ModelFramebuffer.h"

#include <zlib.h>

#include <algorithm>
#include <bit>

namespace TestSupport {

using quenmire::rfb::PixelFormat;

namespace {

// How a ZRLE pixel travels: three bytes for a 32-bit true-colour format of
// depth 24 or less whose colour bits all lie in the low three bytes (or all
// in the high three, then shifted down by 8); else the format's own size.
struct CompressedPixel {
    std::size_t bytes;
    // How far left a value read from the stream is moved to regain its place in the 32-bit pixel.
    int shift;
};

CompressedPixel compressedPixel(const PixelFormat& format) {
    if (format.bitsPerPixel == 32 && format.trueColor && format.depth <= 24) {
        std::uint32_t bits = 0;
        const std::pair<std::uint16_t, std::uint8_t> channels[] = {{format.redMax, format.redShift},
                                                                   {format.greenMax, format.greenShift},
                                                                   {format.blueMax, format.blueShift}};
        // Gathers the bits the channels can occupy: a maximum of 255 at shift 16 adds 0x00FF0000.
        // Shifts of 32 or more are skipped, since shifting a 32-bit value that far is undefined.
        for (const auto& [max, shift] : channels) {
            if (shift < 32) bits |= ((std::uint32_t{1} << std::bit_width(max)) - 1) << shift;
        }
        if ((bits & 0xFF000000) == 0) return {3, 0};
        // Colours at shifts 8, 16 and 24 give 0xFFFFFF00 and end up here. Bits that fit both tests
        // take the low form above.
        if ((bits & 0x000000FF) == 0) return {3, 8};
    }
    return {format.bitsPerPixel / 8u, 0};
}

// A run is one more than the sum of its bytes, and the first byte below 255 ends it: 04 is 5, FF
// 00 is 256, FF FF 03 is 514. A run of exactly 256 therefore needs the closing zero.
std::size_t runLength(ByteReader& tiles) {
    std::size_t length = 1;
    std::uint8_t byte;
    do {
        byte = tiles.u8();
        length += byte;
    } while (byte == 255);
    return length;
}

} // namespace

// inflateEnd releases zlib's inner state and must come before the struct itself is deleted.
void ModelFramebuffer::InflateEnd::operator()(z_stream_s* stream) const {
    inflateEnd(stream);
    delete stream;
}

std::vector<std::uint8_t> ModelFramebuffer::inflateAll(std::span<const std::uint8_t> compressed) {
    // Started at the first ZRLE rectangle and then kept, because later data may refer back to
    // bytes inflated for earlier rectangles. Rectangles must be decoded in the order they were
    // compressed.
    if (!inflate_) {
        auto stream = std::make_unique<z_stream>();
        if (inflateInit(stream.get()) != Z_OK) throw DecodeError("zlib could not start inflating");
        // The stream moves to the owner that calls inflateEnd only once inflateInit has succeeded;
        // until then a plain delete is enough.
        inflate_.reset(stream.release());
    }
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> chunk(65536);
    z_stream& z = *inflate_;
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    do {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        const int status = inflate(&z, Z_SYNC_FLUSH);
        // Z_STREAM_END counts as an error as well, since the stream has to go on into the next
        // rectangle. Z_BUF_ERROR only says that no progress was possible, which is normal after
        // output that exactly filled the chunk.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            throw DecodeError("the ZRLE data does not inflate (zlib status " + std::to_string(status) + ")");
        }
        // With input left and room to write, a call without progress would repeat for ever.
        if (status == Z_BUF_ERROR && z.avail_in > 0 && z.avail_out > 0) {
            throw DecodeError("the ZRLE data stops inflating before its end");
        }
        data.insert(data.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (z.avail_out == 0 || z.avail_in > 0);
    return data;
}

void ModelFramebuffer::decodeZRLE(const RectHeader& header, ByteReader& reader) {
    checkInside(header);
    const std::uint32_t length = reader.u32();
    // The whole rectangle is inflated before any tile is read, since tile boundaries exist only in
    // the inflated bytes. The vector must outlive the reader over it.
    const std::vector<std::uint8_t> data = inflateAll(reader.take(length));
    ByteReader tiles(data);
    for (int ty = header.y; ty < header.y + header.height; ty += 64) {
        const int th = std::min(64, header.y + header.height - ty);
        for (int tx = header.x; tx < header.x + header.width; tx += 64) {
            decodeZRLETile(tiles, tx, ty, std::min(64, header.x + header.width - tx), th);
        }
    }
    if (!tiles.atEnd()) {
        throw DecodeError("the ZRLE rectangle inflates to " + std::to_string(tiles.remaining()) +
                          " bytes more than its tiles");
    }
}

void ModelFramebuffer::decodeZRLETile(ByteReader& tiles, int tx, int ty, int tw, int th) {
    const CompressedPixel cpixel = compressedPixel(format_);
    const bool bigEndian = format_.bigEndian;
    auto readPixel = [&] { return tiles.value(cpixel.bytes, bigEndian) << cpixel.shift; };
    const std::string where = "the ZRLE tile at (" + std::to_string(tx) + ", " + std::to_string(ty) + ")";
    const std::size_t count = static_cast<std::size_t>(tw) * static_cast<std::size_t>(th);
    // Maps a running pixel number to its place row by row: in a tile 6 wide, number 6 is column 0
    // of row 1.
    auto put = [&](std::size_t i, std::uint32_t value) {
        at(tx + static_cast<int>(i % static_cast<std::size_t>(tw)),
           ty + static_cast<int>(i / static_cast<std::size_t>(tw))) = value;
    };

    const std::uint8_t kind = tiles.u8();
    ++zrleSubencodings_[kind];
    std::vector<std::uint32_t> palette;
    // 2 to 16 are packed palettes of that size and 130 to 255 run-length palettes of 2 to 127; the
    // other kinds have none.
    const std::size_t paletteSize = kind >= 130 ? kind - 128u : kind >= 2 && kind <= 16 ? kind : 0;
    for (std::size_t i = 0; i < paletteSize; ++i)
        palette.push_back(readPixel());
    // An index can exceed the palette: three colours use 2-bit indexes, which can also say 3.
    auto colour = [&](std::size_t index) {
        if (index >= palette.size())
            throw DecodeError(where + " names colour " + std::to_string(index) + " of " +
                              std::to_string(palette.size()));
        return palette[index];
    };

    if (kind == 0) {
        for (std::size_t i = 0; i < count; ++i)
            put(i, readPixel());
    } else if (kind == 1) {
        fill(tx, ty, tw, th, readPixel());
    } else if (kind <= 16) {
        const std::size_t bits = paletteSize == 2 ? 1 : paletteSize <= 4 ? 2 : 4;
        for (int y = 0; y < th; ++y) {
            // Each row starts on a new byte: 6 pixels of 2 bits are 12 bits, so 2 bytes.
            const auto row = tiles.take((static_cast<std::size_t>(tw) * bits + 7) / 8);
            for (int x = 0; x < tw; ++x) {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                // Indexes are packed from the top bit down. With 2 bits and x = 5, bit is 10, so
                // byte 1 is shifted right by 4 and masked with 3.
                const std::size_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                at(tx + x, ty + y) = colour(index);
            }
        }
    } else if (kind == 128 || kind >= 130) {
        // Runs ignore row ends and may cover several rows.
        for (std::size_t i = 0; i < count;) {
            std::uint32_t value;
            std::size_t length = 1;
            if (kind == 128) {
                value = readPixel();
                length = runLength(tiles);
            } else {
                // The low seven bits are the colour and the top bit says that a length follows: 80
                // 04 is colour 0 five times, 01 is colour 1 once.
                const std::uint8_t index = tiles.u8();
                value = colour(index & 127);
                if (index & 128) length = runLength(tiles);
            }
            // Tested before anything is written. Since i stays below count, the subtraction cannot
            // wrap.
            if (length > count - i) throw DecodeError(where + " has a run past its end");
            for (std::size_t k = 0; k < length; ++k)
                put(i + k, value);
            i += length;
        }
    } else {
        // Reached by 17 to 127 and by 129.
        throw DecodeError(where + " has the unknown sub-encoding " + std::to_string(kind));
    }
}

} // namespace TestSupport
