#pragma once

#include "rfb/Rect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenmire::rfb {

// The pieces of a FramebufferUpdate message (type 0) as the session writes
// them: the header, each rectangle's header and the CopyRect data, all
// numbers big-endian. The encoders append the rectangles' data; a whole
// message is built in one buffer and written once. Pure functions; any
// thread.
namespace FramebufferUpdate {

inline constexpr std::int32_t rawEncoding = 0;
inline constexpr std::int32_t copyRectEncoding = 1;
inline constexpr std::int32_t hextileEncoding = 5;
inline constexpr std::int32_t zrleEncoding = 16;
inline constexpr std::int32_t desktopSizeEncoding = -223;

// The most rectangles one message can count.
inline constexpr int largestRectangleCount = 65535;

// Message type, padding and the number of rectangles. Throws
// std::invalid_argument for a count outside 0 to 65,535.
void appendHeader(int rectangles, std::vector<std::uint8_t>& out);

// The bytes of a rectangle's header: place, size and encoding.
inline constexpr std::size_t rectHeaderSize = 12;

// x, y, width and height (two bytes each) and the encoding number. Throws
// std::invalid_argument for a field outside 0 to 65,535, before appending
// anything; so do the other appending functions.
void appendRectHeader(const Rect& rect, std::int32_t encoding, std::vector<std::uint8_t>& out);

// A CopyRect rectangle: `rect` is where the pixels go, (sourceX, sourceY)
// the top-left corner they come from in the picture the viewer holds.
void appendCopyRect(const Rect& rect, int sourceX, int sourceY, std::vector<std::uint8_t>& out);

// The update of no rectangle: 00 00 00 00.
std::vector<std::uint8_t> empty();

// The update of one desktop-size rectangle announcing width × height.
std::vector<std::uint8_t> desktopSize(int width, int height);

} // namespace FramebufferUpdate

} // namespace quenmire::rfb
