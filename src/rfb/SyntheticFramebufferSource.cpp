#include "rfb/SyntheticFramebufferSource.h"
#include "rfb/Uses.h"

#include "rfb/SyntheticTime.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace quenmire::rfb {

namespace {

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

int checkedSide(int side, const char* what) {
    if (side < 0 || side > 65535) {
        throw std::invalid_argument(std::string("a synthetic source's ") + what + " of " +
                                    std::to_string(side) + " is outside 0 to 65535");
    }
    return side;
}

} // namespace

SyntheticFramebufferSource::SyntheticFramebufferSource(int width, int height, std::string name)
    : SyntheticFramebufferSource(width, height, std::move(name), Options{}) {}

SyntheticFramebufferSource::SyntheticFramebufferSource(int width, int height, std::string name,
                                                       Options options)
    : width_(checkedSide(width, "width")), height_(checkedSide(height, "height")), name_(std::move(name)),
      clock_(std::move(options.clock)), start_(clock_()), looks_([&] {
          FramePoll::Capture capture = [width, height, clock = clock_, start = start_] {
              return pattern(width, height, clock() - start);
          };
          if (options.looks) return FramePoll::make(lookInterval, options.looks, std::move(capture), clock_);
          return FramePoll::make(lookInterval, "com.quenmirelabs.server.synthetic-looks", std::move(capture),
                                 clock_);
      }()) {}

FrameBuffer SyntheticFramebufferSource::snapshot() {
    return pattern(width_, height_, clock_() - start_);
}

FrameBuffer SyntheticFramebufferSource::pattern(int width, int height, double elapsed) {
    const double phase = nonNegativeModulo(elapsed, sweepSeconds);
    const auto sweep = static_cast<std::int64_t>(width * phase / sweepSeconds);
    const int band = width < 160 ? 4 : width / 40;
    const int barWidth = width < 8 ? 1 : width / 8;

    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    FrameBuffer::Bytes rgba(FrameBuffer::byteCount(width, height));
    if (rgba.empty()) return FrameBuffer(width, height, std::move(rgba));
    for (int x = 0; x < width; ++x) {
        const bool inBand = sweep <= x && x < sweep + band;
        const auto& colour =
            inBand ? barColours[0] : barColours[static_cast<std::size_t>(std::min(x / barWidth, 7))];
        std::uint8_t* pixel = rgba.data() + static_cast<std::size_t>(x) * 4;
        pixel[0] = colour[0];
        pixel[1] = colour[1];
        pixel[2] = colour[2];
        pixel[3] = 255;
    }
    // Every row is alike.
    for (int y = 1; y < height; ++y)
        std::memcpy(rgba.data() + y * rowBytes, rgba.data(), rowBytes);
    return FrameBuffer(width, height, std::move(rgba));
}

} // namespace quenmire::rfb
