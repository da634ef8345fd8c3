#pragma once

#include "rfb/FrameBuffer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace TestSupport {

// A pixel as red, green, blue and the fourth byte, which no colour uses
// and which frames from the screen and the built-in pictures leave zero.
using Pixel = std::array<std::uint8_t, 4>;

// A frame from 0x00RRGGBB colours, row by row; a colour's top byte becomes
// its pixel's fourth byte.
quenmire::rfb::FrameBuffer colourFrame(int width, int height, const std::vector<std::uint32_t>& colours);

// A frame of one colour.
quenmire::rfb::FrameBuffer solidFrame(int width, int height, Pixel pixel);

// A frame whose every pixel differs from its neighbours: red = x, green = y,
// blue = x + y + seed (all modulo 256), fourth byte 0.
quenmire::rfb::FrameBuffer patternFrame(int width, int height, std::uint8_t seed = 0);

// A copy of `frame`, in new storage, with pixel (x, y) set to `pixel`.
quenmire::rfb::FrameBuffer withPixel(const quenmire::rfb::FrameBuffer& frame, int x, int y, Pixel pixel);

// Pixel (x, y).
Pixel pixelAt(const quenmire::rfb::FrameBuffer& frame, int x, int y);

// The frame pixel of `pixel` (see rfb::FramePixel).
std::uint32_t framePixel(Pixel pixel);

} // namespace TestSupport
