#include "EncoderCases.h"
#include "Hex.h"
#include "ModelFramebuffer.h"

#include "rfb/CursorEncoding.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;

using quenmire::rfb::appendCursorRect;
using quenmire::rfb::CursorShape;
using quenmire::rfb::PixelFormat;
using TestSupport::ByteReader;
using TestSupport::hexBytes;
using TestSupport::ModelCursor;
using TestSupport::ModelFramebuffer;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A shape whose alpha runs 0, 127, 128, 255 across each row and whose
// colours differ pixel by pixel.
CursorShape shape(int width, int height, int hotspotX, int hotspotY) {
    Bytes rgba;
    const std::uint8_t alphas[] = {0, 127, 128, 255};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 50),
                                     static_cast<std::uint8_t>(x + y), alphas[(x + y) % 4]});
        }
    }
    return *CursorShape::make(width, height, hotspotX, hotspotY, std::move(rgba));
}

} // namespace

TEST(CursorEncoding, HeaderPixelsAndMask) {
    // 10 × 2 in BGR233: a header with the hot spot, ten one-byte pixels per
    // row, and mask rows of two bytes whose bits past the width stay clear.
    Bytes out;
    appendCursorRect(shape(10, 2, 3, 1), TestFormats::bgr233, out);
    ASSERT_EQ(out.size(), 12u + 20u + 4u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), hexBytes("0003 0001 000A 0002 FFFFFF11"));
    // Alpha 0 and 127 are transparent, 128 and 255 opaque: columns 2, 3, 6, 7
    // of the first row; 1, 2, 5, 6, 9 of the second.
    EXPECT_EQ(Bytes(out.end() - 4, out.end()), hexBytes("33 00 66 40"));
}

TEST(CursorEncoding, DecodesToTheShapeInEveryFormat) {
    for (const auto& [formatName, format] : EncoderCases::formats()) {
        for (const auto& cursor : {shape(1, 1, 0, 0), shape(17, 9, 16, 8), shape(32, 32, 5, 7)}) {
            SCOPED_TRACE(formatName + ", " + std::to_string(cursor.width()) + "x" +
                         std::to_string(cursor.height()));
            Bytes out;
            appendCursorRect(cursor, format, out);
            ModelFramebuffer model(4, 4, format);
            ByteReader reader(out);
            model.decodeRect(ModelFramebuffer::readRectHeader(reader), reader);
            EXPECT_TRUE(reader.atEnd());
            EXPECT_EQ(model.cursor(), ModelCursor::expected(cursor, format));
        }
    }
}

TEST(CursorEncoding, PointerPositionIsAHeaderAlone) {
    struct Case {
        const char* name;
        PointerPlace place;
        const char* hex;
    };
    const Case cases[] = {
        {"on the screen", {420, 330}, "01A4 014A 0000 0000 FFFFFF18"},
        {"held to what a header holds", {-5, 70000}, "0000 FFFF 0000 0000 FFFFFF18"},
    };
    for (const auto& c : cases) {
        Bytes out;
        appendPointerPositionRect(c.place, out);
        EXPECT_EQ(out, hexBytes(c.hex)) << c.name;
    }
}
