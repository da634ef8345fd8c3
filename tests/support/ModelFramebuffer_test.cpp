// The in-memory viewer decodes hand-written bytes, so that the encoder tests
// that lean on it do not merely agree with themselves.
#include "Hex.h"
#include "ModelFramebuffer.h"
#include "rfb/BigEndian.h"

#include <gtest/gtest.h>
#include <zlib.h>

using quenmire::rfb::PixelFormat;
using TestSupport::ByteReader;
using TestSupport::DecodeError;
using TestSupport::hexBytes;
using TestSupport::ModelCursor;
using TestSupport::ModelFramebuffer;
using TestSupport::RectHeader;
namespace Encoding = TestSupport::Encoding;
using Bytes = std::vector<std::uint8_t>;

namespace {

const PixelFormat rgb565BE{.bitsPerPixel = 16,
                           .depth = 16,
                           .bigEndian = true,
                           .trueColor = true,
                           .redMax = 31,
                           .greenMax = 63,
                           .blueMax = 31,
                           .redShift = 11,
                           .greenShift = 5,
                           .blueShift = 0};

// Runs one rectangle body through the model and expects the decoder to stop exactly at its end. A
// decoder that read too little would leave the next rectangle's header misaligned, so the leftover
// count is part of each test.
void decode(ModelFramebuffer& model, RectHeader header, const Bytes& data) {
    ByteReader reader(data);
    model.decodeRect(header, reader);
    EXPECT_TRUE(reader.atEnd()) << reader.remaining() << " bytes left over";
}

// What a server's deflate stream sends for `tiles`, ended by a sync flush.
Bytes zrleData(z_stream& stream, const Bytes& tiles) {
    // The 64 spare bytes hold zlib's header, block headers and flush marker, which can make short
    // input grow. zrleData calls deflate only once, so everything has to fit.
    Bytes compressed(tiles.size() + 64);
    stream.next_in = const_cast<Bytef*>(tiles.data());
    stream.avail_in = static_cast<uInt>(tiles.size());
    stream.next_out = compressed.data();
    stream.avail_out = static_cast<uInt>(compressed.size());
    // The sync flush pushes out all pending output on a byte boundary without ending the stream,
    // so the next call can continue it with the same history.
    EXPECT_EQ(deflate(&stream, Z_SYNC_FLUSH), Z_OK);
    compressed.resize(compressed.size() - stream.avail_out);
    const auto length = static_cast<std::uint32_t>(compressed.size());
    // The prefix counts compressed bytes, not inflated ones. decodeZRLE reads it first to know how
    // much of the message belongs to the stream.
    const Bytes lengthField = quenmire::rfb::BigEndian::bytes<std::uint32_t>(length);
    compressed.insert(compressed.begin(), lengthField.begin(), lengthField.end());
    return compressed;
}

} // namespace

TEST(ModelFramebuffer, RawCopyRectAndDesktopSize) {
    ModelFramebuffer model(4, 2, PixelFormat::standard);
    // Pixels arrive low byte first here: 56 34 12 00 is 0x123456. The rectangle starts at x = 1,
    // so pixel (0, 0) keeps its initial zero.
    decode(model, {1, 0, 3, 1, Encoding::raw}, hexBytes("56341200 01000000 02000000"));
    EXPECT_EQ(model.pixel(0, 0), 0u);
    EXPECT_EQ(model.pixel(1, 0), 0x123456u);
    EXPECT_EQ(model.pixel(3, 0), 2u);

    // Overlapping areas: the copy takes the pixels from before the move.
    decode(model, {0, 0, 3, 1, Encoding::copyRect}, hexBytes("0001 0000"));
    // The row was 0, 0x123456, 1, 2 and moves left by one. A copy made in place from the right end
    // would smear the last pixel and give 2, 2, 2.
    EXPECT_EQ(model.pixel(0, 0), 0x123456u);
    EXPECT_EQ(model.pixel(1, 0), 1u);
    EXPECT_EQ(model.pixel(2, 0), 2u);

    // This rectangle has no body: its width and height are the new framebuffer size.
    decode(model, {0, 0, 7, 5, Encoding::desktopSize}, {});
    EXPECT_EQ(model.width(), 7);
    EXPECT_EQ(model.height(), 5);
    // The far corner of the 7 × 5 area lies outside the old 4 × 2 one, so this checks that added
    // pixels start at zero.
    EXPECT_EQ(model.pixel(6, 4), 0u);
}

// The model keeps pixel values in the viewer's own format and does not convert them to 24-bit
// colour. Read low byte first, these two would come out as 0x06C3 and 0x1F00.
TEST(ModelFramebuffer, PixelsInTheViewersByteOrder) {
    ModelFramebuffer model(2, 1, rgb565BE);
    decode(model, {0, 0, 2, 1, Encoding::raw}, hexBytes("C306 001F"));
    EXPECT_EQ(model.pixel(0, 0), 0xC306u);
    EXPECT_EQ(model.pixel(1, 0), 0x001Fu);
}

// A cursor rectangle reuses the header: x and y are the hot spot, width and height the shape's
// size. Here 3 + 10 goes past the 4-pixel framebuffer and must still be accepted, because the
// shape is not drawn into it.
TEST(ModelFramebuffer, Cursor) {
    ModelFramebuffer model(4, 4, PixelFormat::standard);
    // A 10 × 1 shape with hot spot (3, 0): ten pixels, one mask row of 2 bytes.
    Bytes data(40, 0);
    data[0] = 0x11;
    data.push_back(0xA0);
    data.push_back(0x40);
    decode(model, {3, 0, 10, 1, Encoding::cursor}, data);
    // Stops the test here if no cursor was stored, since the lines below dereference it.
    ASSERT_TRUE(model.cursor());
    EXPECT_EQ(model.cursor()->hotspotX, 3);
    EXPECT_EQ(model.cursor()->pixels.size(), 10u);
    EXPECT_EQ(model.cursor()->pixels[0], 0x11u);
    // The mask is kept as sent, one bit per pixel from the top bit down: A0 40 marks columns 0, 2
    // and 9, and the last six bits are padding.
    EXPECT_EQ(model.cursor()->mask, (Bytes{0xA0, 0x40}));
}

// Mask 0E is 2 + 4 + 8: background, foreground and subrectangles follow. 45 places the block at x
// = 4, y = 5, and 12 gives the size less one, so 2 wide and 3 high. The second tile's mask 08
// brings no colours.
TEST(ModelFramebuffer, Hextile) {
    ModelFramebuffer model(32, 16, PixelFormat::standard);
    // Two tiles: white with a black 2 × 3 block at (4, 5), colours given; then
    // the same with both colours remembered.
    decode(model, {0, 0, 32, 16, Encoding::hextile}, hexBytes("0E FFFFFF00 00000000 01 45 12  08 01 45 12"));
    // The block covers columns 4 to 5 and rows 5 to 7 of each tile. The points are two of its
    // corners and its neighbours to the left, below and right, so an error of one in place or size
    // shows up.
    for (int x : {0, 16}) {
        EXPECT_EQ(model.pixel(x + 3, 5), 0xFFFFFFu);
        EXPECT_EQ(model.pixel(x + 4, 5), 0u);
        EXPECT_EQ(model.pixel(x + 5, 7), 0u);
        EXPECT_EQ(model.pixel(x + 5, 8), 0xFFFFFFu);
        EXPECT_EQ(model.pixel(x + 6, 5), 0xFFFFFFu);
    }
    EXPECT_EQ(model.hextileMasks(), (std::map<int, int>{{8, 1}, {14, 1}}));
}

TEST(ModelFramebuffer, HextileColoursLeftUndefinedAreRefused) {
    // A raw 16 × 1 tile, after which nothing is remembered.
    Bytes rawTile(1 + 16 * 4, 0);
    rawTile[0] = 1;
    Bytes afterRaw = rawTile;
    // Mask 0 asks for the remembered background. In a rectangle 17 wide this byte belongs to the
    // second tile, which is one pixel wide.
    afterRaw.push_back(0);

    struct Case {
        const char* name;
        RectHeader header;
        Bytes bytes;
    };
    // Each input breaks one rule. 0A gives a background and a subrectangle but no foreground. In
    // the 1A case the background carries over to the second tile, so only the foreground is
    // lacking there. Place 40 with size 00 covers column 4 of a tile whose columns end at 3. Mask
    // 20 is 32, above the highest valid mask, 31.
    const Case cases[] = {
        {"no background in the first tile", {0, 0, 16, 16, Encoding::hextile}, hexBytes("00")},
        {"no foreground in the first tile",
         {0, 0, 16, 16, Encoding::hextile},
         hexBytes("0A 01000000 01 00 00")},
        {"background after a raw tile", {0, 0, 17, 1, Encoding::hextile}, afterRaw},
        {"foreground after coloured subrectangles",
         {0, 0, 32, 1, Encoding::hextile},
         hexBytes("1A 01000000 01 02000000 00 00  08 01 10 00")},
        {"a subrectangle outside its tile",
         {0, 0, 4, 4, Encoding::hextile},
         hexBytes("0E 01000000 02000000 01 40 00")},
        {"an unknown mask", {0, 0, 4, 4, Encoding::hextile}, hexBytes("20")},
    };
    for (const auto& c : cases) {
        // A new model for each case keeps the state left by one refused rectangle out of the next.
        ModelFramebuffer model(32, 16, PixelFormat::standard);
        ByteReader reader(c.bytes);
        EXPECT_THROW(model.decodeRect(c.header, reader), DecodeError) << c.name;
    }
}

TEST(ModelFramebuffer, ZRLEThroughOneInflateStream) {
    // Zeroing the struct leaves the allocator hooks null, which makes zlib use its own;
    // deflateInit reads them.
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, 1), Z_OK);
    ModelFramebuffer model(70, 2, PixelFormat::standard);

    // Two tiles across: a solid 64 × 2 tile, then a 6 × 2 palette
    // run-length tile of two colours: a run of 5 and single pixels.
    decode(model, {0, 0, 70, 2, Encoding::zrle},
           zrleData(stream, hexBytes("01 563412  82 010000 020000 80 04 01 00 01 00 01 00 01")));
    // The last pixel of the solid tile; column 64 starts the next one.
    EXPECT_EQ(model.pixel(63, 1), 0x123456u);
    // In the second tile, 80 04 is colour 0 for 1 + 4 = 5 pixels, columns 64 to 68. The seven
    // single indexes then fill column 69 and the whole second row, 12 pixels in all.
    EXPECT_EQ(model.pixel(64, 0), 1u);
    EXPECT_EQ(model.pixel(68, 0), 1u);
    EXPECT_EQ(model.pixel(69, 0), 2u);
    EXPECT_EQ(model.pixel(64, 1), 1u);

    // The next rectangle continues the same stream: a 2-colour packed tile.
    decode(model, {0, 0, 8, 2, Encoding::zrle}, zrleData(stream, hexBytes("02 AAAAAA BBBBBB A5 0F")));
    // A5 is 1010 0101, so the first row starts with colours 1 and 0. 0F is 0000 1111, so the
    // second row changes from colour 0 to colour 1 at column 4.
    EXPECT_EQ(model.pixel(0, 0), 0xBBBBBBu);
    EXPECT_EQ(model.pixel(1, 0), 0xAAAAAAu);
    EXPECT_EQ(model.pixel(3, 1), 0xAAAAAAu);
    EXPECT_EQ(model.pixel(4, 1), 0xBBBBBBu);
    // The counts add up over both rectangles; 130 is the run-length tile with a palette of two.
    EXPECT_EQ(model.zrleSubencodings(), (std::map<int, int>{{1, 1}, {2, 1}, {130, 1}}));

    // Inflated bytes beyond the rectangle's tiles are refused.
    Bytes extra = zrleData(stream, hexBytes("01 000000 00"));
    // The solid tile uses four of the five inflated bytes. The helper decode is not used because
    // it expects a normal return.
    ByteReader reader(extra);
    EXPECT_THROW(model.decodeRect({0, 0, 4, 2, Encoding::zrle}, reader), DecodeError);
    deflateEnd(&stream);
}

TEST(ModelFramebuffer, DecodesAWholeUpdate) {
    ModelFramebuffer model(4, 4, PixelFormat::standard);
    // Type 0, a padding byte and the count 2, then two headers of x, y, width, height and
    // encoding. FFFFFF21 is -223 as a signed 32-bit number, the DesktopSize encoding. The first
    // header is followed by one raw pixel, the second by nothing.
    const Bytes message = hexBytes("00 00 0002"
                                   "0000 0000 0001 0001 00000000 01020300"
                                   "0000 0000 0008 0008 FFFFFF21");
    ByteReader reader(message);
    const auto headers = model.decodeUpdate(reader);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(headers,
              (std::vector<RectHeader>{{0, 0, 1, 1, Encoding::raw}, {0, 0, 8, 8, Encoding::desktopSize}}));
    // Shows that the second rectangle was applied and not merely listed.
    EXPECT_EQ(model.width(), 8);
}

TEST(ModelFramebuffer, RefusesWhatAViewerCouldNotDecode) {
    struct Case {
        const char* name;
        RectHeader header;
        const char* bytes;
    };
    // The raw cases need 8 bytes: the first has 6, while the second has enough but spans columns 3
    // and 4 of a framebuffer 4 wide. The copy reads those same columns. The last case carries a
    // full pixel, so only its encoding number can be refused.
    const Case cases[] = {
        {"too few pixels", {0, 0, 2, 1, Encoding::raw}, "01020304 0506"},
        {"outside the framebuffer", {3, 0, 2, 1, Encoding::raw}, "01020304 05060708"},
        {"a copy from outside", {0, 0, 2, 2, Encoding::copyRect}, "0003 0000"},
        {"an unknown encoding", {0, 0, 1, 1, 7}, "00000000"},
    };
    for (const auto& c : cases) {
        ModelFramebuffer model(4, 4, PixelFormat::standard);
        const Bytes data = hexBytes(c.bytes);
        ByteReader reader(data);
        EXPECT_THROW(model.decodeRect(c.header, reader), DecodeError) << c.name;
    }
}
