/*
 * Draws every picture from just the size and the seconds elapsed since construction: margins
 * coloured by row number, and between them rows whose colours encode consecutive values that grow
 * with time. Both `snapshot` and the capture given to the poll call `drawing` with the same clock
 * and the same starting reading, so they agree on the picture of a given moment. No picture is
 * stored here.
 */
#include "rfb/ScrollingSyntheticSource.h"
#include "rfb/Uses.h"

#include "rfb/SyntheticTime.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace quenmire::rfb {

namespace {

int checkedSide(int side, const char* what) {
    if (side < 0 || side > 65535) {
        throw std::invalid_argument(std::string("a scrolling source's ") + what + " of " +
                                    std::to_string(side) + " is outside 0 to 65535");
    }
    return side;
}

void fillRun(std::uint8_t* at, int pixels, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint8_t pixel[4] = {r, g, b, 255};
    std::uint32_t word;
    std::memcpy(&word, pixel, 4);
    for (int i = 0; i < pixels; ++i, at += 4)
        std::memcpy(at, &word, 4);
}

// The pixels' three bytes depend on the row's value only modulo 2^24.
constexpr double valuePeriod = 16777216.0;

} // namespace

ScrollingSyntheticSource::ScrollingSyntheticSource(std::string name, int width, int height)
    : ScrollingSyntheticSource(std::move(name), width, height, Options{}) {}

// `start_` reads `clock_` and the poll's capture copies both, so the members must stay declared in
// this order. `options.clock` has been moved from by then; use `clock_`.
ScrollingSyntheticSource::ScrollingSyntheticSource(std::string name, int width, int height, Options options)
    : name_(std::move(name)), width_(checkedSide(width, "width")), height_(checkedSide(height, "height")),
      windowX0_(width / 4), windowX1_(width - width / 4), clock_(std::move(options.clock)), start_(clock_()),
      looks_([&] {
          // Captures copies rather than `this`, so a look still running needs nothing of the
          // source object.
          FramePoll::Capture capture = [width, height, clock = clock_, start = start_] {
              return drawing(width, height, clock() - start);
          };
          if (options.looks) return FramePoll::make(lookInterval, options.looks, std::move(capture), clock_);
          return FramePoll::make(lookInterval, "com.quenmirelabs.server.scrolling-looks", std::move(capture),
                                 clock_);
      }()) {}

FrameBuffer ScrollingSyntheticSource::snapshot() {
    return drawing(width_, height_, clock_() - start_);
}

FrameBuffer ScrollingSyntheticSource::drawing(int width, int height, double elapsed) {
    // Kept within 2^24 rows, where the colours repeat, so that no elapsed
    // time can overflow the row values.
    const auto offset =
        static_cast<std::uint32_t>(nonNegativeModulo(std::trunc(elapsed * rowsPerSecond), valuePeriod));
    // The constructor repeats this arithmetic for `windowX0_` and `windowX1_`; change both
    // together. Width 10 gives 2 and 8; below width 4 there are no margins.
    const int x0 = width / 4;
    const int x1 = width - width / 4;
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    FrameBuffer::Bytes rgba(FrameBuffer::byteCount(width, height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = rgba.data() + static_cast<std::size_t>(y) * rowBytes;
        // Row y shows what row y + 1 showed 1/120 s earlier.
        const std::uint32_t v = offset + static_cast<std::uint32_t>(y);
        // Depends on the row alone, which keeps the margins still. Row 40 gives 283, hence the
        // colour (171, 27, 1).
        const auto g = static_cast<std::uint32_t>(7 * y + 3);
        const auto marginR = static_cast<std::uint8_t>(g % 16 + 0xA0);
        const auto marginG = static_cast<std::uint8_t>(g % 256);
        const auto marginB = static_cast<std::uint8_t>(g / 256 % 256);
        fillRun(row, x0, marginR, marginG, marginB);
        fillRun(row + static_cast<std::size_t>(x0) * 4, x1 - x0, static_cast<std::uint8_t>(v % 256),
                static_cast<std::uint8_t>(v / 256 % 256), static_cast<std::uint8_t>(v / 65536 % 256));
        fillRun(row + static_cast<std::size_t>(x1) * 4, width - x1, marginR, marginG, marginB);
    }
    return FrameBuffer(width, height, std::move(rgba));
}

} // namespace quenmire::rfb
