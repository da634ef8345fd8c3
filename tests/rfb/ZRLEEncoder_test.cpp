/*
 * Checks the ZRLE encoder in three ways: against tile bytes from a plain second implementation,
 * against bytes worked out by hand, and by decoding into a model framebuffer. An output is a
 * four-byte big-endian length followed by zlib data; inflated takes it back to tile bytes, and the
 * model takes it back to pixels. An encoder keeps one zlib stream across its rectangles. So
 * inflated needs the first output of a fresh encoder, and a model must be given one encoder's
 * outputs in the order they were made.
 */
#include "EncoderCases.h"
#include "Hex.h"
#include "ModelFramebuffer.h"
#include "TestFrames.h"

#include "rfb/BigEndian.h"
#include "rfb/CPixel.h"
#include "rfb/FramePixel.h"
#include "rfb/RFBError.h"
#include "rfb/ZRLEEncoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <map>

using namespace quenmire::rfb;

using quenmire::rfb::FrameBuffer;
using quenmire::rfb::PixelFormat;
using quenmire::rfb::Rect;
using quenmire::rfb::RFBError;
using quenmire::rfb::ZRLEEncoder;
using TestSupport::ByteReader;
using TestSupport::colourFrame;
using TestSupport::hexBytes;
using TestSupport::ModelFramebuffer;
using Bytes = std::vector<std::uint8_t>;

namespace {

using Colour = std::uint32_t;

// The viewer's side of one connection: a model and the offsets at which
// each rectangle's data began.
struct Viewer {
    explicit Viewer(const FrameBuffer& frame, const PixelFormat& format = PixelFormat::standard)
        : model(frame.width(), frame.height(), format) {}

    // Leftover bytes count as a failure, so a length or tile that is too long shows up even when
    // the pixels are right. Outputs have to arrive in encoding order, since later ones can refer
    // back to data in earlier ones.
    void decode(const Bytes& out, const Rect& rect) {
        ByteReader reader(out);
        model.decodeRect({rect.x, rect.y, rect.width, rect.height, TestSupport::Encoding::zrle}, reader);
        EXPECT_TRUE(reader.atEnd());
    }

    ModelFramebuffer model;
};

// Starts from an empty buffer, so the length field is at offset 0, where lengthField and inflated
// expect it. The frame's width is passed as the row stride in pixels; the rectangle may be
// narrower.
Bytes zrle(ZRLEEncoder& encoder, const FrameBuffer& frame, const Rect& rect,
           const PixelFormat& format = PixelFormat::standard) {
    Bytes out;
    encoder.appendRect(frame.bytes(), frame.width(), rect, format, out);
    return out;
}

Rect whole(const FrameBuffer& frame) {
    return Rect{0, 0, frame.width(), frame.height()};
}

// The tile bytes of the first rectangle of a stream: its data inflated.
Bytes inflated(const Bytes& out) {
    z_stream stream{};
    EXPECT_EQ(inflateInit(&stream), Z_OK);
    // One mebibyte is the room for a rectangle's tiles. If they did not fit, compressed input
    // would be left over or inflate would report an error, and a check below would fail.
    Bytes tiles(1 << 20);
    // The first four bytes are the length field and not part of the zlib stream. The cast is
    // needed because zlib's input pointer is not const by default.
    stream.next_in = const_cast<Bytef*>(out.data() + 4);
    stream.avail_in = static_cast<uInt>(out.size() - 4);
    stream.next_out = tiles.data();
    stream.avail_out = static_cast<uInt>(tiles.size());
    // The encoder flushes its stream without finishing it, so success is Z_OK and not
    // Z_STREAM_END.
    EXPECT_EQ(inflate(&stream, Z_SYNC_FLUSH), Z_OK);
    EXPECT_EQ(stream.avail_in, 0u);
    tiles.resize(tiles.size() - stream.avail_out);
    inflateEnd(&stream);
    return tiles;
}

std::uint32_t lengthField(const Bytes& out) {
    return quenmire::rfb::BigEndian::read<std::uint32_t>(out);
}

Bytes repeated(std::uint8_t byte, std::size_t count) {
    return Bytes(count, byte);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The tile rules of ZRLE written the plain way: the yardstick for the
// encoder's tile step. Returns the tiles of `rect` before compression.
Bytes referenceTiles(const FrameBuffer& frame, const Rect& rect, const PixelFormat& format) {
    // Pixels are written in the compact form CPixel gives for the format, so the size comparisons
    // below must use its byte count. In the standard format that is three bytes: 0x123456 goes out
    // as 56 34 12.
    const quenmire::rfb::CPixel cpixel(format);
    const auto b = static_cast<std::size_t>(cpixel.byteCount);
    Bytes out;
    auto put = [&](std::uint32_t value) {
        std::uint8_t bytes[32];
        out.insert(out.end(), bytes, cpixel.write(value, bytes));
    };
    auto runLength = [&](std::size_t length) {
        // A run is stored as its length less one: bytes of 255 are added up until a smaller byte
        // ends the list. So 255 becomes 254, and 256 becomes 255 then 0; the closing byte is
        // needed even when it is 0. The length must be at least 1, or the subtraction wraps.
        std::size_t rest = length - 1;
        for (; rest >= 255; rest -= 255)
            out.push_back(255);
        out.push_back(static_cast<std::uint8_t>(rest));
    };
    for (int ty = 0; ty < rect.height; ty += 64) {
        for (int tx = 0; tx < rect.width; tx += 64) {
            // Tiles are counted from the rectangle's corner, not the frame's, and those at the
            // right and bottom edges are cut short. A width of 100 gives tiles 64 and 36 wide.
            const int w = std::min(64, rect.width - tx), h = std::min(64, rect.height - ty);
            std::vector<std::uint32_t> values;
            for (int j = 0; j < h; ++j) {
                for (int i = 0; i < w; ++i) {
                    const std::uint32_t p =
                        FramePixel::read(frame.bytes().data() + (static_cast<std::size_t>(rect.y + ty + j) *
                                                                     static_cast<std::size_t>(frame.width()) +
                                                                 static_cast<std::size_t>(rect.x + tx + i)) *
                                                                    FramePixel::size);
                    // Colours are converted to the viewer's format before they are compared, so
                    // two frame colours that round to the same value share a palette entry and can
                    // join in one run.
                    values.push_back(
                        format.value(FramePixel::red(p), FramePixel::green(p), FramePixel::blue(p)));
                }
            }
            // The values lie in one flat list, so a run goes on past the end of a tile row into
            // the next.
            std::vector<std::pair<std::uint32_t, std::size_t>> runs;
            for (std::uint32_t v : values) {
                if (!runs.empty() && runs.back().first == v) {
                    ++runs.back().second;
                } else {
                    runs.emplace_back(v, 1);
                }
            }
            // Colours in order of first appearance.
            std::vector<std::uint32_t> palette;
            std::map<std::uint32_t, std::uint8_t> indices;
            for (std::uint32_t v : values) {
                // A new colour gets the palette's present size as its index, which is the place it
                // is then pushed to. With more than 256 colours the byte wraps, but the indices
                // are used just by the two palette forms, and those allow at most 127 colours.
                if (indices.try_emplace(v, static_cast<std::uint8_t>(palette.size())).second)
                    palette.push_back(v);
            }
            const bool paletted = palette.size() <= 127;
            auto index = [&](std::uint32_t v) { return indices.at(v); };
            // A single colour skips the size comparison: it is sent as the byte 1 and one pixel
            // value. The forms below can therefore count on at least two colours.
            if (palette.size() == 1) {
                out.push_back(1);
                put(values[0]);
                continue;
            }
            // These totals leave out the pixel values and the leading type byte, which costs the
            // same in every form. A run of 256 needs two length bytes in plain form, and three
            // bytes with a palette because the index comes first. A run of one costs a single
            // index byte with a palette.
            std::size_t plainTotal = 0, paletteTotal = 0;
            for (const auto& [v, length] : runs) {
                plainTotal += (length - 1) / 255 + 1;
                paletteTotal += length == 1 ? 1 : (length - 1) / 255 + 2;
            }
            const std::size_t bits = palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : 4;
            // Each row starts on a byte boundary: 10 pixels of 2 bits are 20 bits and take 3
            // bytes. The width of 4 bits holds for up to 16 colours, which the test for the packed
            // form below makes sure of.
            const std::size_t packedRow = (static_cast<std::size_t>(w) * bits + 7) / 8;
            // The order of the comparisons matters. Each later form must be strictly smaller to
            // win, so a tie stays with the earlier one: raw, packed, plain runs, palette runs. The
            // encoder has to settle ties the same way, since the outputs are compared byte for
            // byte.
            enum { raw, packed, plain, paletteRuns } form = raw;
            std::size_t smallest = values.size() * b;
            if (palette.size() <= 16 &&
                palette.size() * b + static_cast<std::size_t>(h) * packedRow < smallest) {
                form = packed;
                smallest = palette.size() * b + static_cast<std::size_t>(h) * packedRow;
            }
            if (runs.size() * b + plainTotal < smallest) {
                form = plain;
                smallest = runs.size() * b + plainTotal;
            }
            if (paletted && palette.size() * b + paletteTotal < smallest) form = paletteRuns;
            switch (form) {
            case raw:
                out.push_back(0);
                for (std::uint32_t v : values)
                    put(v);
                break;
            case packed:
                out.push_back(static_cast<std::uint8_t>(palette.size()));
                for (std::uint32_t v : palette)
                    put(v);
                for (int j = 0; j < h; ++j) {
                    Bytes row(packedRow);
                    for (std::size_t i = 0; i < static_cast<std::size_t>(w); ++i) {
                        // The leftmost pixel goes into the highest bits. With 2 bits per pixel,
                        // pixel 1 is shifted by 8 - 2 - 2 = 4, so index 3 adds 0x30.
                        row[i * bits / 8] |= static_cast<std::uint8_t>(
                            index(values[static_cast<std::size_t>(j * w) + i]) << (8 - bits - i * bits % 8));
                    }
                    out.insert(out.end(), row.begin(), row.end());
                }
                break;
            case plain:
                out.push_back(128);
                for (const auto& [v, length] : runs) {
                    put(v);
                    runLength(length);
                }
                break;
            case paletteRuns:
                // The palette has 2 to 127 colours here, so this byte lies between 130 and 255 and
                // cannot be mistaken for the 128 of plain runs.
                out.push_back(static_cast<std::uint8_t>(128 + palette.size()));
                for (std::uint32_t v : palette)
                    put(v);
                for (const auto& [v, length] : runs) {
                    if (length == 1) {
                        // Indices stop at 126, so the top bit is free to tell the two cases apart:
                        // clear for a single pixel, set when length bytes follow.
                        out.push_back(index(v));
                    } else {
                        out.push_back(static_cast<std::uint8_t>(index(v) | 128));
                        runLength(length);
                    }
                }
                break;
            }
        }
    }
    return out;
}

} // namespace

TEST(ZRLEEncoder, TilesFollowThePlainFormOfTheRulesByteForByte) {
    for (const auto& [formatName, format] : EncoderCases::formats()) {
        for (const auto& [pictureName, frame] : EncoderCases::pictures()) {
            SCOPED_TRACE(formatName + ", " + pictureName);
            // The second rectangle starts and ends inside the frame, so mistakes in the offset or
            // stride show. For a frame 100 wide it begins at 33 and is 100 - 33 - 20 = 47 wide.
            const Rect rects[] = {whole(frame),
                                  {frame.width() / 3, frame.height() / 4,
                                   frame.width() - frame.width() / 3 - frame.width() / 5,
                                   frame.height() / 2}};
            for (const Rect& rect : rects) {
                // A new encoder for each rectangle, because inflated can read a stream just from
                // its beginning.
                auto encoder = ZRLEEncoder::make();
                EXPECT_EQ(inflated(zrle(*encoder, frame, rect, format)), referenceTiles(frame, rect, format));
            }
        }
    }
}

TEST(ZRLEEncoder, DecodesToTheSourceInEveryFormat) {
    std::map<int, int> subencodings;
    for (const auto& [formatName, format] : EncoderCases::formats()) {
        // One encoder and one viewer per format, as on one connection: every
        // rectangle leans on the compression history of those before it, and
        // each picture comes with a new desktop size.
        auto encoder = ZRLEEncoder::make();
        ASSERT_TRUE(encoder);
        ModelFramebuffer model(0, 0, format);
        ByteReader noBytes({});
        for (const auto& [pictureName, frame] : EncoderCases::pictures()) {
            SCOPED_TRACE(formatName + ", " + pictureName);
            // The model starts at 0 by 0 and takes each picture's size from a desktop-size
            // rectangle, which has no data of its own; hence the empty reader.
            model.decodeRect({0, 0, frame.width(), frame.height(), TestSupport::Encoding::desktopSize},
                             noBytes);
            const Rect inner{frame.width() / 3, frame.height() / 4,
                             frame.width() - frame.width() / 3 - frame.width() / 5, frame.height() / 2};
            for (const Rect& rect : {whole(frame), inner}) {
                const Bytes out = zrle(*encoder, frame, rect, format);
                EXPECT_EQ(lengthField(out), out.size() - 4);
                ByteReader reader(out);
                model.decodeRect({rect.x, rect.y, rect.width, rect.height, TestSupport::Encoding::zrle},
                                 reader);
                EXPECT_TRUE(reader.atEnd());
                EXPECT_EQ(model.differenceFrom(frame, rect), "");
            }
        }
        for (const auto& [kind, count] : model.zrleSubencodings())
            subencodings[kind] += count;
    }
    // The pictures give every kind of tile its turn.
    auto seen = [&](int from, int to) {
        // True when at least one counted kind lies between the two numbers, both included: the
        // bounds differ exactly when a key falls in that range.
        return subencodings.lower_bound(from) != subencodings.upper_bound(to);
    };
    // These checks guard the test itself. If the pictures changed so that some kind of tile no
    // longer came up, the decoding above could pass without having tried it.
    EXPECT_TRUE(seen(0, 0)) << "raw";
    EXPECT_TRUE(seen(1, 1)) << "solid";
    EXPECT_TRUE(seen(2, 2) && seen(3, 4) && seen(5, 16)) << "packed palettes of 1, 2 and 4 bits";
    EXPECT_TRUE(seen(128, 128)) << "plain run-length";
    EXPECT_TRUE(seen(130, 144) && seen(145, 255)) << "palette run-length";
    EXPECT_TRUE(seen(255, 255)) << "palette run-length of 127 colours";
}

TEST(ZRLEEncoder, FollowsTheViewersPixelFormat) {
    const FrameBuffer frame = TestSupport::TestPictures::textLike(100, 70, 3);
    auto encoder = ZRLEEncoder::make();
    Viewer viewer(frame);
    for (const auto& [name, format] : EncoderCases::formats()) {
        SCOPED_TRACE(name);
        // The format changes in mid-stream while encoder and model keep their zlib history. The
        // model has to be told before it decodes, because the pixel size and the meaning of the
        // bytes depend on the format.
        viewer.model.setFormat(format);
        viewer.decode(zrle(*encoder, frame, whole(frame), format), whole(frame));
        EXPECT_EQ(viewer.model.differenceFrom(frame), "");
    }
}

TEST(ZRLEEncoder, SolidAndPackedTiles) {
    auto encoder = ZRLEEncoder::make();
    const FrameBuffer solid = colourFrame(64, 64, std::vector<Colour>(4096, 0x123456));
    EXPECT_EQ(inflated(zrle(*encoder, solid, whole(solid))), hexBytes("01 563412"));

    // A checkerboard of two colours: 1 bit per pixel, 8 bytes per row.
    std::vector<Colour> board;
    for (int i = 0; i < 4096; ++i)
        board.push_back((i % 64 + i / 64) % 2 ? 0x0000FF : 0xFF0000);
    const FrameBuffer checkerboard = colourFrame(64, 64, board);
    encoder = ZRLEEncoder::make();
    const Bytes tiles = inflated(zrle(*encoder, checkerboard, whole(checkerboard)));
    Bytes rows;
    for (int y = 0; y < 64; ++y)
        rows.insert(rows.end(), 8, y % 2 ? 0xAA : 0x55);
    // One type byte, two colours of three bytes and 64 rows of eight bytes: 1 + 6 + 512.
    EXPECT_EQ(tiles.size(), 519u);
    EXPECT_EQ(tiles, concat({hexBytes("02 0000FF FF0000"), rows}));
}

TEST(ZRLEEncoder, RunLengths) {
    // Runs of 256, 255 and the 3,585 pixels left: lengths 255 0, 254, and
    // fourteen 255s then 14. Plain run-length (27 bytes) beats the palette
    // (30 bytes).
    std::vector<Colour> runs(256, 0x0000AA);
    runs.insert(runs.end(), 255, 0x0000BB);
    runs.insert(runs.end(), 4096 - 511, 0x0000CC);
    const FrameBuffer plain = colourFrame(64, 64, runs);
    auto encoder = ZRLEEncoder::make();
    EXPECT_EQ(inflated(zrle(*encoder, plain, whole(plain))),
              concat({hexBytes("80 AA0000 FF00 BB0000 FE CC0000"), repeated(0xFF, 14), hexBytes("0E")}));

    // With runs of 20 after them, the palette form wins: an index with 128
    // added before each length.
    runs.resize(511);
    // Pixel 511 gives 25, an odd number, so it is 0x0000AA and ends the run of 0x0000BB at 255.
    // The 180 runs added here cost two bytes each with a palette, 371 bytes for the tile's data,
    // against 518 packed and 729 as plain runs.
    for (int i = 511; i < 4096; ++i)
        runs.push_back((i / 20) % 2 ? 0x0000AA : 0x0000BB);
    const FrameBuffer paletted = colourFrame(64, 64, runs);
    encoder = ZRLEEncoder::make();
    const Bytes tiles = inflated(zrle(*encoder, paletted, whole(paletted)));
    // 82 is 128 plus two colours. Then index 0 with its top bit set has length bytes FF 00 for
    // 256, and index 1 has FE for 255.
    EXPECT_EQ(Bytes(tiles.begin(), tiles.begin() + 12), hexBytes("82 AA0000 BB0000 80 FF00 81 FE"));
}

TEST(ZRLEEncoder, NoPaletteBeyond127Colours) {
    // 128 colours in runs of 32: the palette overflows, so plain run-length.
    std::vector<Colour> colours;
    for (int i = 0; i < 4096; ++i)
        colours.push_back(static_cast<Colour>(i / 32) * 0x010203);
    const FrameBuffer frame = colourFrame(64, 64, colours);
    auto encoder = ZRLEEncoder::make();
    const Bytes tiles = inflated(zrle(*encoder, frame, whole(frame)));
    // One type byte, then three pixel bytes and one length byte for each of the 128 runs.
    EXPECT_EQ(tiles.size(), 1u + 128 * 4);
    EXPECT_EQ(tiles[0], 128);
}

TEST(ZRLEEncoder, BandsOf64Rows) {
    struct Case {
        Rect rect;
        std::vector<Rect> bands;
    };
    // Bands keep the rectangle's x and width and move y along: 100 rows from 7 become 64 from 7
    // and 36 from 71. A height of 0 still gives one band, the empty rectangle itself.
    const Case cases[] = {
        {{5, 7, 30, 100}, {{5, 7, 30, 64}, {5, 71, 30, 36}}},
        {{0, 0, 10, 64}, {{0, 0, 10, 64}}},
        {{0, 0, 10, 129}, {{0, 0, 10, 64}, {0, 64, 10, 64}, {0, 128, 10, 1}}},
        {{0, 0, 10, 0}, {{0, 0, 10, 0}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZRLEEncoder::rows(c.rect), c.bands);

    // A 100-row rectangle goes out whole, ended by one sync flush.
    const FrameBuffer frame = TestSupport::TestPictures::textLike(90, 100, 4);
    auto encoder = ZRLEEncoder::make();
    const Bytes out = zrle(*encoder, frame, whole(frame));
    // A zlib sync flush ends with an empty stored block, whose last bytes are these four.
    EXPECT_EQ(Bytes(out.end() - 4, out.end()), hexBytes("0000FFFF"));
    Viewer viewer(frame);
    viewer.decode(out, whole(frame));
    EXPECT_EQ(viewer.model.differenceFrom(frame), "");
}

TEST(ZRLEEncoder, EmptyRectanglesCarryOnlyTheFlush) {
    const FrameBuffer frame = TestSupport::TestPictures::noise(10, 10, 1);
    auto encoder = ZRLEEncoder::make();
    Viewer viewer(frame);
    // Empty in width, in height and in both; the last sits exactly on the frame's far corner,
    // which still counts as inside. One encoder and viewer serve all three, so an empty rectangle
    // must also leave the stream usable for the next.
    for (const Rect& rect : {Rect{3, 3, 0, 5}, Rect{3, 3, 5, 0}, Rect{10, 10, 0, 0}}) {
        const Bytes out = zrle(*encoder, frame, rect);
        EXPECT_EQ(lengthField(out), out.size() - 4);
        viewer.decode(out, rect);
    }
    EXPECT_TRUE(viewer.model.zrleSubencodings().empty());
}

TEST(ZRLEEncoder, RefusesARectangleOutsideTheFrame) {
    const FrameBuffer frame = TestSupport::TestPictures::noise(20, 20, 1);
    auto encoder = ZRLEEncoder::make();
    // The first two pass the 20-pixel edge by one, as 10 + 11 and 19 + 2 are both 21. The others
    // have a negative origin and a negative height.
    for (const Rect& rect : {Rect{10, 0, 11, 1}, Rect{0, 19, 1, 2}, Rect{-1, 0, 2, 2}, Rect{0, 0, 2, -1}}) {
        // The byte already in the buffer shows that a refused rectangle neither appends to the
        // output nor clears it.
        Bytes out = {0x07};
        try {
            encoder->appendRect(frame.bytes(), frame.width(), rect, PixelFormat::standard, out);
            ADD_FAILURE() << "no error";
        } catch (const RFBError& error) {
            EXPECT_EQ(error, RFBError::malformed("a ZRLE rectangle outside its frame's pixels"));
        }
        EXPECT_EQ(out, Bytes{0x07});
    }
    // Fewer bytes than the frame's width says.
    Bytes out;
    // 399 pixels of four bytes are one short of the 20 by 20 that the rectangle needs.
    EXPECT_THROW(encoder->appendRect(std::span(frame.bytes()).first(399 * 4), 20, Rect{0, 0, 20, 20},
                                     PixelFormat::standard, out),
                 RFBError);
    EXPECT_TRUE(out.empty());
}

TEST(ZRLEEncoder, ACompressionFailureSaysWhatZlibSaid) {
    // A stream that was never set up: deflate refuses it.
    ZRLEEncoder encoder(ZRLEEncoder::DeflateStream(new z_stream{}));
    const FrameBuffer frame = TestSupport::TestPictures::noise(8, 8, 1);
    Bytes out;
    try {
        encoder.appendRect(frame.bytes(), 8, whole(frame), PixelFormat::standard, out);
        ADD_FAILURE() << "no error";
    } catch (const RFBError& error) {
        EXPECT_EQ(error, RFBError::malformed("the ZRLE data could not be compressed (zlib status -2)"));
    }
}
