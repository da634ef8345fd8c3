#include "EncoderCases.h"
#include "Hex.h"
#include "ModelFramebuffer.h"

#include "rfb/RFBError.h"
#include "rfb/ZRLEEncoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

using RemoteFramebufferServer::FrameBuffer;
using RemoteFramebufferServer::PixelFormat;
using RemoteFramebufferServer::Rect;
using RemoteFramebufferServer::RFBError;
using RemoteFramebufferServer::ZRLEEncoder;
using TestSupport::ByteReader;
using TestSupport::hexBytes;
using TestSupport::ModelFramebuffer;
using Bytes = std::vector<std::uint8_t>;

namespace {

using Colour = std::uint32_t;

FrameBuffer frameOf(int width, int height, const std::vector<Colour>& colours) {
    Bytes rgba;
    for (Colour c : colours) {
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                 static_cast<std::uint8_t>(c), 0xFF});
    }
    return FrameBuffer(width, height, std::move(rgba));
}

// The viewer's side of one connection: a model and the offsets at which
// each rectangle's data began.
struct Viewer {
    explicit Viewer(const FrameBuffer& frame, const PixelFormat& format = PixelFormat::standard)
        : model(frame.width(), frame.height(), format) {}

    void decode(const Bytes& out, const Rect& rect) {
        ByteReader reader(out);
        model.decodeRect({rect.x, rect.y, rect.width, rect.height, TestSupport::Encoding::zrle}, reader);
        EXPECT_TRUE(reader.atEnd());
    }

    ModelFramebuffer model;
};

Bytes zrle(ZRLEEncoder& encoder, const FrameBuffer& frame, const Rect& rect,
           const PixelFormat& format = PixelFormat::standard) {
    Bytes out;
    encoder.appendRect(frame.rgba(), frame.width(), rect, format, out);
    return out;
}

Rect whole(const FrameBuffer& frame) {
    return Rect{0, 0, frame.width(), frame.height()};
}

// The tile bytes of the first rectangle of a stream: its data inflated.
Bytes inflated(const Bytes& out) {
    z_stream stream{};
    EXPECT_EQ(inflateInit(&stream), Z_OK);
    Bytes tiles(1 << 20);
    stream.next_in = const_cast<Bytef*>(out.data() + 4);
    stream.avail_in = static_cast<uInt>(out.size() - 4);
    stream.next_out = tiles.data();
    stream.avail_out = static_cast<uInt>(tiles.size());
    EXPECT_EQ(inflate(&stream, Z_SYNC_FLUSH), Z_OK);
    EXPECT_EQ(stream.avail_in, 0u);
    tiles.resize(tiles.size() - stream.avail_out);
    inflateEnd(&stream);
    return tiles;
}

std::uint32_t lengthField(const Bytes& out) {
    return std::uint32_t{out[0]} << 24 | std::uint32_t{out[1]} << 16 | std::uint32_t{out[2]} << 8 | out[3];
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

} // namespace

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
        return subencodings.lower_bound(from) != subencodings.upper_bound(to);
    };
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
        viewer.model.setFormat(format);
        viewer.decode(zrle(*encoder, frame, whole(frame), format), whole(frame));
        EXPECT_EQ(viewer.model.differenceFrom(frame), "");
    }
}

TEST(ZRLEEncoder, SolidAndPackedTiles) {
    auto encoder = ZRLEEncoder::make();
    const FrameBuffer solid = frameOf(64, 64, std::vector<Colour>(4096, 0x123456));
    EXPECT_EQ(inflated(zrle(*encoder, solid, whole(solid))), hexBytes("01 563412"));

    // A checkerboard of two colours: 1 bit per pixel, 8 bytes per row.
    std::vector<Colour> board;
    for (int i = 0; i < 4096; ++i)
        board.push_back((i % 64 + i / 64) % 2 ? 0x0000FF : 0xFF0000);
    const FrameBuffer checkerboard = frameOf(64, 64, board);
    encoder = ZRLEEncoder::make();
    const Bytes tiles = inflated(zrle(*encoder, checkerboard, whole(checkerboard)));
    Bytes rows;
    for (int y = 0; y < 64; ++y)
        rows.insert(rows.end(), 8, y % 2 ? 0xAA : 0x55);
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
    const FrameBuffer plain = frameOf(64, 64, runs);
    auto encoder = ZRLEEncoder::make();
    EXPECT_EQ(inflated(zrle(*encoder, plain, whole(plain))),
              concat({hexBytes("80 AA0000 FF00 BB0000 FE CC0000"), repeated(0xFF, 14), hexBytes("0E")}));

    // With runs of 20 after them, the palette form wins: an index with 128
    // added before each length.
    runs.resize(511);
    for (int i = 511; i < 4096; ++i)
        runs.push_back((i / 20) % 2 ? 0x0000AA : 0x0000BB);
    const FrameBuffer paletted = frameOf(64, 64, runs);
    encoder = ZRLEEncoder::make();
    const Bytes tiles = inflated(zrle(*encoder, paletted, whole(paletted)));
    EXPECT_EQ(Bytes(tiles.begin(), tiles.begin() + 12), hexBytes("82 AA0000 BB0000 80 FF00 81 FE"));
}

TEST(ZRLEEncoder, NoPaletteBeyond127Colours) {
    // 128 colours in runs of 32: the palette overflows, so plain run-length.
    std::vector<Colour> colours;
    for (int i = 0; i < 4096; ++i)
        colours.push_back(static_cast<Colour>(i / 32) * 0x010203);
    const FrameBuffer frame = frameOf(64, 64, colours);
    auto encoder = ZRLEEncoder::make();
    const Bytes tiles = inflated(zrle(*encoder, frame, whole(frame)));
    EXPECT_EQ(tiles.size(), 1u + 128 * 4);
    EXPECT_EQ(tiles[0], 128);
}

TEST(ZRLEEncoder, BandsOf64Rows) {
    struct Case {
        Rect rect;
        std::vector<Rect> bands;
    };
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
    EXPECT_EQ(Bytes(out.end() - 4, out.end()), hexBytes("0000FFFF"));
    Viewer viewer(frame);
    viewer.decode(out, whole(frame));
    EXPECT_EQ(viewer.model.differenceFrom(frame), "");
}

TEST(ZRLEEncoder, EmptyRectanglesCarryOnlyTheFlush) {
    const FrameBuffer frame = TestSupport::TestPictures::noise(10, 10, 1);
    auto encoder = ZRLEEncoder::make();
    Viewer viewer(frame);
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
    for (const Rect& rect : {Rect{10, 0, 11, 1}, Rect{0, 19, 1, 2}, Rect{-1, 0, 2, 2}, Rect{0, 0, 2, -1}}) {
        Bytes out = {0x07};
        try {
            encoder->appendRect(frame.rgba(), frame.width(), rect, PixelFormat::standard, out);
            ADD_FAILURE() << "no error";
        } catch (const RFBError& error) {
            EXPECT_EQ(error, RFBError::malformed("a ZRLE rectangle outside its frame's pixels"));
        }
        EXPECT_EQ(out, Bytes{0x07});
    }
    // Fewer bytes than the frame's width says.
    Bytes out;
    EXPECT_THROW(encoder->appendRect(std::span(frame.rgba()).first(399 * 4), 20, Rect{0, 0, 20, 20},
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
        encoder.appendRect(frame.rgba(), 8, whole(frame), PixelFormat::standard, out);
        ADD_FAILURE() << "no error";
    } catch (const RFBError& error) {
        EXPECT_EQ(error, RFBError::malformed("the ZRLE data could not be compressed (zlib status -2)"));
    }
}
