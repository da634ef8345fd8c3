#pragma once

#include "rfb/FrameBuffer.h"

#include <cstdint>

// Pictures that exercise the encoders and change detection: each is made
// from a seed, so a failing case can be made again.
namespace TestSupport::TestPictures {

// Every byte random, the fourth included.
quenmire::rfb::FrameBuffer noise(int width, int height, std::uint32_t seed);

// `colours` different colours in every `tile` × `tile` square (fewer only
// where a square has fewer pixels), in runs of 1 to 8 pixels, so that
// every sub-encoding a tile coder has gets its turn as `colours` grows.
quenmire::rfb::FrameBuffer coloursPerTile(int width, int height, int tile, int colours, std::uint32_t seed);

// Dark glyphs with grey edges on a light page, in lines 16 rows apart, and
// a margin of `textMargin` columns on the left that marks every row with a
// colour of its own: the kind of picture a terminal or a document shows.
// With the margin no two rows are alike, so a scroll is found at its true
// distance and over exactly the rows moved; without it, the gaps between
// lines are all alike, as on a real page.
inline constexpr int textMargin = 12;
quenmire::rfb::FrameBuffer textLike(int width, int height, std::uint32_t seed);

// `frame` with its rows moved by `dy` within rows top ..< bottom (down for a
// positive dy, up for a negative one); the rows uncovered are filled with
// new text, as a scrolling view would show them.
quenmire::rfb::FrameBuffer scrolled(const quenmire::rfb::FrameBuffer& frame, int dy, int top, int bottom,
                                    std::uint32_t seed);

} // namespace TestSupport::TestPictures
