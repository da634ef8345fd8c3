/*
 * Holds PixelWriter and PixelValues to the reference arithmetic of PixelFormat: for every format
 * listed, the same colours must give the same values and the same bytes by either route. A change
 * to the arithmetic in one class must be matched in the others.
 */
#include "EncoderCases.h"

#include "rfb/FramePixel.h"
#include "rfb/PixelValues.h"
#include "rfb/PixelWriter.h"

#include <gtest/gtest.h>

using namespace quenmire::rfb;

using quenmire::rfb::PixelFormat;
using quenmire::rfb::PixelValues;
using quenmire::rfb::PixelWriter;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::vector<PixelFormat> writerFormats() {
    std::vector<PixelFormat> all;
    for (const auto& named : EncoderCases::formats())
        all.push_back(named.format);
    // Sizes and shifts no viewer may ask for, which the arithmetic still defines.
    all.push_back(TestFormats::trueColour(24, 24, true, 255, 255, 255, 16, 8, 0));
    // Five bytes per pixel, one more than a 32-bit value can fill.
    all.push_back(TestFormats::trueColour(40, 24, false, 255, 255, 255, 16, 8, 0));
    all.push_back(TestFormats::trueColour(40, 24, true, 255, 255, 255, 16, 8, 0));
    // Half a byte per pixel: nothing is appended, so the writer's pixel size has to be 0.
    all.push_back(TestFormats::trueColour(4, 4, false, 1, 1, 1, 0, 1, 2));
    // Red's shift of 40 drops it, and blue's shift of 31 pushes all but its lowest bit out of the
    // value.
    all.push_back(TestFormats::trueColour(32, 24, false, 65535, 0, 1000, 40, 3, 31));
    return all;
}

} // namespace

TEST(PixelWriter, WritesWhatPixelFormatAppends) {
    for (const auto& format : writerFormats()) {
        SCOPED_TRACE(testing::PrintToString(format.serialized()));
        const PixelWriter writer(format);
        const PixelValues values(format);
        // Green falls as red rises and blue wraps modulo 256 (40 * 7 = 280 becomes 24), so a
        // swapped channel shows up.
        for (unsigned c = 0; c < 256; c += 5) {
            const auto r = static_cast<std::uint8_t>(c);
            const auto g = static_cast<std::uint8_t>(255 - c);
            const auto b = static_cast<std::uint8_t>(c * 7);
            Bytes appended;
            format.append(r, g, b, appended);
            // The top byte of a frame pixel is no colour.
            const std::uint32_t pixel = FramePixel::of(r, g, b) | 0x5A000000;
            Bytes written(writer.pixelSize());
            // The return value must point one past the last byte written, ready for the next
            // pixel.
            EXPECT_EQ(writer.write(writer.value(pixel), written.data()), written.data() + written.size());
            EXPECT_EQ(written, appended);
            EXPECT_EQ(values.value(r, g, b), format.value(r, g, b));
        }
    }
}
