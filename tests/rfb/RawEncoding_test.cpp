/*
 * Checks the Raw encoder, which converts a rectangle of a frame to a viewer's pixel format and
 * appends the bytes to a buffer. One test decodes the output with a model of the viewer's
 * framebuffer and compares it with the source, over every listed format and picture. The others
 * compare exact bytes, which also catches an error that encoder and model might share, and check
 * that a refused rectangle leaves the buffer as it was.
 */
#include "EncoderCases.h"
#include "Hex.h"
#include "ModelFramebuffer.h"
#include "TestFrames.h"

#include "rfb/RFBError.h"
#include "rfb/RawEncoding.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;

using quenmire::rfb::appendRawRect;
using quenmire::rfb::FrameBuffer;
using quenmire::rfb::PixelFormat;
using quenmire::rfb::Rect;
using quenmire::rfb::RFBError;
using TestSupport::ByteReader;
using TestSupport::ModelFramebuffer;
using Bytes = std::vector<std::uint8_t>;

TEST(RawEncoding, DecodesToTheSourceInEveryFormat) {
    for (const auto& [formatName, format] : EncoderCases::formats()) {
        for (const auto& [pictureName, frame] : EncoderCases::pictures()) {
            SCOPED_TRACE(formatName + ", " + pictureName);
            // The whole frame, then an inner rectangle over a model that
            // holds zeros, so that the frame's stride is what places it.
            const Rect whole{0, 0, frame.width(), frame.height()};
            // Leaves a margin on each side that the divisions do not round to zero. A frame of 30
            // by 20 gives x 10, y 5, width 30 - 10 - 6 = 14 and height 10, so 6 columns and 5 rows
            // remain beyond it.
            const Rect inner{frame.width() / 3, frame.height() / 4,
                             frame.width() - frame.width() / 3 - frame.width() / 5, frame.height() / 2};
            for (const Rect& rect : {whole, inner}) {
                Bytes out;
                appendRawRect(frame.bytes(), frame.width(), rect, format, out);
                EXPECT_EQ(out.size(),
                          static_cast<std::size_t>(rect.width * rect.height) * (format.bitsPerPixel / 8u));
                ModelFramebuffer model(frame.width(), frame.height(), format);
                ByteReader reader(out);
                model.decodeRect({rect.x, rect.y, rect.width, rect.height, TestSupport::Encoding::raw},
                                 reader);
                // Raw data carries no length of its own, so the decoder must use up exactly what
                // was written.
                EXPECT_TRUE(reader.atEnd());
                EXPECT_EQ(model.differenceFrom(frame, rect), "");
            }
        }
    }
}

TEST(RawEncoding, AppendsAfterWhatIsThere) {
    // The fourth byte is no colour, whatever it holds.
    const FrameBuffer frame = TestSupport::colourFrame(2, 1, {0xFF123456, 0x00ABCDEF});
    // The byte already present must survive, since the encoder appends and does not clear.
    Bytes out = {0x07};
    appendRawRect(frame.bytes(), 2, Rect{0, 0, 2, 1}, TestFormats::rgb565BE, out);
    // (0x12, 0x34, 0x56) is 2, 12, 10 in 5-6-5; (0xAB, 0xCD, 0xEF) is 20, 50, 29.
    EXPECT_EQ(out, (Bytes{0x07, 0x11, 0x8A, 0xA6, 0x5D}));
}

TEST(RawEncoding, PinsTheBytesOfEachKindOfFormat) {
    // The fourth byte of each pixel set differently: no format sends it.
    const FrameBuffer frame = TestSupport::colourFrame(
        3, 2, {0xFF123456, 0x00ABCDEF, 0x80000000, 0x7FFFFFFF, 0x01020304, 0xFEDCBA98});
    struct Case {
        std::string name;
        PixelFormat format;
        std::string hex;
    };
    // BGR233 holds blue in the top two bits, then green, then red. For 0x123456 blue is 86 * 3 /
    // 255 = 1, green 52 * 7 / 255 = 1 and red 18 * 7 / 255 = 0, which gives 0x48. In the 32-bit
    // formats the unused byte goes out as zero.
    const std::vector<Case> cases{
        {"standard: the frame's own bytes", PixelFormat::standard,
         "56341200 EFCDAB00 00000000 FFFFFF00 04030200 98BADC00"},
        {"the standard values big-endian", TestFormats::depth32BigEndian,
         "00123456 00ABCDEF 00000000 00FFFFFF 00020304 00DCBA98"},
        {"blue in the high byte", TestFormats::bgr888,
         "12345600 ABCDEF00 00000000 FFFFFF00 02030400 DCBA9800"},
        {"RGB565 big-endian", TestFormats::rgb565BE, "118A A65D 0000 FFFF 0000 D5B2"},
        {"BGR233", TestFormats::bgr233, "48 AC 00 FF 00 6E"},
    };
    for (const Case& c : cases) {
        Bytes out;
        appendRawRect(frame.bytes(), frame.width(), Rect{0, 0, 3, 2}, c.format, out);
        EXPECT_EQ(out, TestSupport::hexBytes(c.hex)) << c.name;
    }
}

TEST(RawEncoding, RefusesARectangleOutsideTheFrame) {
    const FrameBuffer frame = TestSupport::TestPictures::noise(10, 10, 1);
    // The first two end at 11 in a frame of 10. The negative sizes need a check of their own,
    // because their far edge, -1, lies below the frame's limit.
    const Rect outside[] = {{5, 0, 6, 1}, {0, 5, 1, 6}, {-1, 0, 1, 1}, {0, 0, -1, 1}, {0, 0, 1, -1}};
    for (const Rect& rect : outside) {
        Bytes out = {0x07};
        try {
            appendRawRect(frame.bytes(), frame.width(), rect, PixelFormat::standard, out);
            ADD_FAILURE() << "no error for " << rect.x << "," << rect.y << " " << rect.width << "x"
                          << rect.height;
        } catch (const RFBError& error) {
            EXPECT_EQ(error, RFBError::malformed("a Raw rectangle outside its frame's pixels"));
        }
        // The check has to come before the first append, or a caller would be left with part of a
        // rectangle.
        EXPECT_EQ(out, Bytes{0x07});
    }
}
