#pragma once

// The pixel formats and pictures that every encoder is tried on: each case
// is encoded, decoded by the in-memory viewer and compared with its source.

#include "TestFormats.h"
#include "TestPictures.h"

#include "rfb/FrameBuffer.h"
#include "rfb/FramePixel.h"
#include "rfb/PixelFormat.h"

#include <random>
#include <string>
#include <vector>

namespace EncoderCases {

struct NamedFormat {
    std::string name;
    quenmire::rfb::PixelFormat format;
};

inline std::vector<NamedFormat> formats() {
    return {
        {"standard", quenmire::rfb::PixelFormat::standard},
        {"RGB565 big-endian", TestFormats::rgb565BE},
        {"RGB565 little-endian", TestFormats::rgb565LE},
        {"BGR233", TestFormats::bgr233},
        {"32-bit, colours in the top bytes, big-endian", TestFormats::rgbTopBigEndian},
        {"32-bit, depth 32, big-endian", TestFormats::depth32BigEndian},
        {"32-bit, blue in the high byte", TestFormats::bgr888},
    };
}

struct NamedPicture {
    std::string name;
    quenmire::rfb::FrameBuffer frame;
};

// A smooth shading with sensor noise of up to `noise` levels, the same in
// each channel, as a photograph shows: neighbours differ a little, so its
// tiles hold many colours in short runs, and more noise makes more runs.
inline quenmire::rfb::FrameBuffer photograph(int width, int height, int noise, std::uint32_t seed) {
    namespace FramePixel = quenmire::rfb::FramePixel;
    std::mt19937 random(seed);
    quenmire::rfb::FrameBuffer::Bytes bytes(quenmire::rfb::FrameBuffer::byteCount(width, height));
    std::uint8_t* at = bytes.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, at += FramePixel::size) {
            const int grain = static_cast<int>(random() % static_cast<unsigned>(2 * noise + 1)) - noise;
            FramePixel::write(FramePixel::of(static_cast<std::uint8_t>(100 + x / 6 + grain),
                                             static_cast<std::uint8_t>(60 + y / 6 + grain),
                                             static_cast<std::uint8_t>(80 + (x + y) / 12 + grain)),
                              at);
        }
    }
    return quenmire::rfb::FrameBuffer(width, height, std::move(bytes));
}

// Noise with `colour` at the pixels where `every(x, y)` holds: a background
// that a tile of noise could otherwise be sent over, spread so that it
// meets one pixel of every 2 × 2 block, or two.
template <typename Where>
quenmire::rfb::FrameBuffer noiseOver(int width, int height, std::uint32_t seed, Where every) {
    namespace FramePixel = quenmire::rfb::FramePixel;
    quenmire::rfb::FrameBuffer::Bytes bytes = TestSupport::TestPictures::noise(width, height, seed).bytes();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!every(x, y)) continue;
            std::uint8_t* at = bytes.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                               static_cast<std::size_t>(x)) *
                                                  FramePixel::size;
            // The noise's fourth byte stays: no encoder may read it.
            FramePixel::write(0x123456 | (FramePixel::read(at) & ~FramePixel::colourBits), at);
        }
    }
    return quenmire::rfb::FrameBuffer(width, height, std::move(bytes));
}

// A tile of noise, then one of four colours that meet in every 2 × 2
// block: as many subrectangles as noise would need, but few colours.
inline quenmire::rfb::FrameBuffer fourColoursAfterNoise(std::uint32_t seed) {
    namespace FramePixel = quenmire::rfb::FramePixel;
    quenmire::rfb::FrameBuffer::Bytes bytes = TestSupport::TestPictures::noise(32, 16, seed).bytes();
    const std::uint32_t colours[4] = {0x102030, 0xF0E0D0, 0x00FF00, 0x808080};
    for (std::size_t y = 0; y < 16; ++y) {
        for (std::size_t x = 16; x < 32; ++x)
            FramePixel::write(colours[x % 2 + 2 * (y % 2)], bytes.data() + (y * 32 + x) * FramePixel::size);
    }
    return quenmire::rfb::FrameBuffer(32, 16, std::move(bytes));
}

// Sizes are chosen to leave edge tiles smaller than 16 and than 64.
inline std::vector<NamedPicture> pictures() {
    namespace drawn = TestSupport::TestPictures;
    std::vector<NamedPicture> all = {
        {"noise 37x23", drawn::noise(37, 23, 1)},
        {"noise 130x70", drawn::noise(130, 70, 2)},
        {"one pixel", drawn::noise(1, 1, 3)},
        // Edge tiles 13 wide and 10 high, and 1 wide and 1 high.
        {"noise 45x42", drawn::noise(45, 42, 4)},
        {"noise 33x17", drawn::noise(33, 17, 9)},
        {"noise with one colour in every 2x2 block",
         noiseOver(48, 37, 5, [](int x, int y) { return x % 2 == 0 && y % 2 == 0; })},
        {"noise with one colour on a checkerboard",
         noiseOver(48, 37, 6, [](int x, int y) { return (x + y) % 2 == 0; })},
        {"noise with one colour on the other checkerboard",
         noiseOver(48, 37, 8, [](int x, int y) { return (x + y) % 2 == 1; })},
        {"noise with one colour in every other 2x2 block",
         noiseOver(48, 37, 7,
                   [](int x, int y) { return x % 2 == 1 && y % 2 == 1 && (x / 2 + y / 2) % 2 == 0; })},
        {"four colours in every 2x2 block after noise", fourColoursAfterNoise(11)},
        {"flat 100x90", drawn::coloursPerTile(100, 90, 100, 1, 4)},
        {"text-like 203x97", drawn::textLike(203, 97, 5)},
        {"edge tiles 15x15", drawn::coloursPerTile(15, 15, 16, 5, 6)},
        {"edge tiles 17x66", drawn::coloursPerTile(17, 66, 16, 3, 7)},
        {"edge tiles 63x65", drawn::coloursPerTile(63, 65, 64, 20, 8)},
    };
    for (int noise : {1, 2, 3})
        all.push_back(
            {"photograph with noise " + std::to_string(noise), photograph(70, 45, noise, 30u + noise)});
    for (int colours : {2, 3, 4, 5, 16, 17, 60, 127, 128, 200}) {
        const std::string count = std::to_string(colours);
        all.push_back({count + " colours per 16-pixel tile",
                       drawn::coloursPerTile(70, 40, 16, colours, 10u + colours)});
        all.push_back({count + " colours per 64-pixel tile",
                       drawn::coloursPerTile(140, 70, 64, colours, 20u + colours)});
    }
    return all;
}

} // namespace EncoderCases
