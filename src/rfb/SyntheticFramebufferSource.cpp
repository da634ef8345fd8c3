/*
 * Draws two test pictures as functions of size and elapsed seconds alone, so equal times give
 * equal pixels. Live calls reach them through drawing() with the clock's reading less the one
 * taken at construction: snapshot() directly, and the capture handed to the FramePoll for its
 * frames. Both paths therefore share one time base. The constructor sets every member for good, so
 * drawing needs no lock.
 */
#include "rfb/SyntheticFramebufferSource.h"

#include "rfb/FramePixel.h"
#include "rfb/SyntheticTime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace quenmire::rfb {

namespace {

// Entry 0 also colours the sweeping band, which merges with the first bar while inside it.
constexpr std::array<std::array<std::uint8_t, 3>, 8> barColours{{
    {255, 255, 255},
    {255, 255, 0},
    {0, 255, 255},
    {0, 255, 0},
    {255, 0, 255},
    {255, 0, 0},
    {0, 0, 255},
    {20, 20, 20},
}};

// Runs in the member initialisers, so a bad side throws before the clock is read or a poll is
// made. Zero passes and gives an empty picture.
int checkedSide(int side, const char* what) {
    if (side < 0 || side > 65535) {
        throw std::invalid_argument(std::string("a synthetic source's ") + what + " of " +
                                    std::to_string(side) + " is outside 0 to 65535");
    }
    return side;
}

void fillRun(std::uint8_t* at, int pixels, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t pixel = FramePixel::of(r, g, b);
    for (int i = 0; i < pixels; ++i, at += FramePixel::size)
        FramePixel::write(pixel, at);
}

// The scrolling window's pixels depend on the row's value only modulo 2^24.
constexpr double valuePeriod = 16777216.0;

} // namespace

SyntheticFramebufferSource::SyntheticFramebufferSource(int width, int height, std::string name)
    : SyntheticFramebufferSource(width, height, std::move(name), Options{}) {}

// Members are initialised in the order the class declares them: start_ needs clock_, and looks_
// needs picture_, clock_ and start_. Options' clock has been moved from by then, hence clock_ in
// the lambda.
SyntheticFramebufferSource::SyntheticFramebufferSource(int width, int height, std::string name,
                                                       Options options)
    : width_(checkedSide(width, "width")), height_(checkedSide(height, "height")), name_(std::move(name)),
      picture_(options.picture), clock_(std::move(options.clock)), start_(clock_()), looks_([&] {
          // Holds copies instead of `this`, so a look never reaches back into the source.
          FramePoll::Capture capture = [picture = picture_, width, height, clock = clock_, start = start_] {
              return drawing(picture, width, height, clock() - start);
          };
          if (options.looks) return FramePoll::make(lookInterval, options.looks, std::move(capture), clock_);
          const char* queue = picture_ == Picture::sweepingBars ? "synthetic-looks" : "scrolling-looks";
          return FramePoll::make(lookInterval, queue, std::move(capture), clock_);
      }()) {}

FrameBuffer SyntheticFramebufferSource::snapshot() {
    return drawing(picture_, width_, height_, clock_() - start_);
}

FrameBuffer SyntheticFramebufferSource::drawing(Picture picture, int width, int height, double elapsed) {
    return picture == Picture::sweepingBars ? pattern(width, height, elapsed)
                                            : scrollingPattern(width, height, elapsed);
}

FrameBuffer SyntheticFramebufferSource::pattern(int width, int height, double elapsed) {
    const double phase = nonNegativeModulo(elapsed, sweepSeconds);
    // At 4.5 s the phase is 1.5 s, which puts the band's left edge at 320 of 640 columns.
    const auto sweep = static_cast<std::int64_t>(width * phase / sweepSeconds);
    const int band = width < 160 ? 4 : width / 40;
    // At least 1, as x is divided by it below.
    const int barWidth = width < 8 ? 1 : width / 8;

    const auto rowBytes = static_cast<std::size_t>(width) * FramePixel::size;
    FrameBuffer::Bytes bytes(FrameBuffer::byteCount(width, height));
    // With height 0 there is no first row to hold the pixels written below.
    if (bytes.empty()) return FrameBuffer(width, height, std::move(bytes));
    for (int x = 0; x < width; ++x) {
        const bool inBand = sweep <= x && x < sweep + band;
        // Division leaves spare columns on the right: at width 100 a bar is 12 wide, and columns
        // 96 to 99 would give index 8, so they join bar 7.
        const auto& colour =
            inBand ? barColours[0] : barColours[static_cast<std::size_t>(std::min(x / barWidth, 7))];
        FramePixel::write(FramePixel::of(colour[0], colour[1], colour[2]),
                          bytes.data() + static_cast<std::size_t>(x) * FramePixel::size);
    }
    // Every row is alike.
    for (int y = 1; y < height; ++y)
        std::memcpy(bytes.data() + y * rowBytes, bytes.data(), rowBytes);
    return FrameBuffer(width, height, std::move(bytes));
}

FrameBuffer SyntheticFramebufferSource::scrollingPattern(int width, int height, double elapsed) {
    // Kept within 2^24 rows, where the colours repeat, so that no elapsed
    // time can overflow the row values.
    const auto offset =
        static_cast<std::uint32_t>(nonNegativeModulo(std::trunc(elapsed * rowsPerSecond), valuePeriod));
    // Width 10 gives margins of 2 and a window of 6; below width 4 the window takes everything.
    const int x0 = width / 4;
    const int x1 = width - width / 4;
    const auto rowBytes = static_cast<std::size_t>(width) * FramePixel::size;
    FrameBuffer::Bytes bytes(FrameBuffer::byteCount(width, height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bytes.data() + static_cast<std::size_t>(y) * rowBytes;
        // Row y shows what row y + 1 showed 1/120 s earlier.
        const std::uint32_t v = offset + static_cast<std::uint32_t>(y);
        // Built from y alone, so the margins stay still while the window moves. Row 100 gives 703
        // and the colour (175, 191, 2).
        const auto g = static_cast<std::uint32_t>(7 * y + 3);
        const auto marginR = static_cast<std::uint8_t>(g % 16 + 0xA0);
        const auto marginG = static_cast<std::uint8_t>(g % 256);
        const auto marginB = static_cast<std::uint8_t>(g / 256 % 256);
        fillRun(row, x0, marginR, marginG, marginB);
        // The value's low three bytes become red, green and blue: 70000 gives (112, 17, 1). Higher
        // bits drop out, which makes the wrap of the offset seamless.
        fillRun(row + static_cast<std::size_t>(x0) * FramePixel::size, x1 - x0,
                static_cast<std::uint8_t>(v % 256), static_cast<std::uint8_t>(v / 256 % 256),
                static_cast<std::uint8_t>(v / 65536 % 256));
        fillRun(row + static_cast<std::size_t>(x1) * FramePixel::size, width - x1, marginR, marginG, marginB);
    }
    return FrameBuffer(width, height, std::move(bytes));
}

} // namespace quenmire::rfb
