#pragma once

#include "XvfbDisplay.h"

#include "rfb/FrameBuffer.h"
#include "x11/X11Connection.h"

#include <cstdint>
#include <memory>

namespace LinuxTests {

// A test X client that draws on a display's root window, in the screen's
// own pixel format, and sets the root window's pointer image. A plain owner
// for the test's thread.
class ScreenPainter {
  public:
    explicit ScreenPainter(const XvfbDisplay& display);

    // Puts `picture` at (x, y) and returns once the server has drawn it.
    // Channels narrower than 8 bits keep their top bits. Where the screen's
    // pixels have bits that no channel uses (the padding byte of 24-bit
    // colour in 32-bit pixels), they take each pixel's fourth byte, as
    // Render's drawing may leave them.
    void draw(int x, int y, const quenmire::rfb::FrameBuffer& picture);

    // Fills an area with one colour (0xRRGGBB, channels cut to the screen's
    // widths) and returns once the server has drawn it. Over the windows
    // there (`overWindows`) or, by default, only where none covers the root.
    void fill(int x, int y, int width, int height, std::uint32_t rgb, bool overWindows = false);

    // Gives the root window the X cursor font's glyph `shape`.
    void setCursor(unsigned shape);

  private:
    std::shared_ptr<quenmire::x11::X11Connection> connection_;
};

// A picture of `width` × `height` whose every channel is 0 or 255 (exact in
// any TrueColor format) when `twoLevels`, else of many levels.
quenmire::rfb::FrameBuffer testPicture(int width, int height, bool twoLevels);

// `picture` pasted into `frame` at (x, y).
quenmire::rfb::FrameBuffer pasted(const quenmire::rfb::FrameBuffer& frame, int x, int y,
                                  const quenmire::rfb::FrameBuffer& picture);

} // namespace LinuxTests
