#pragma once

#include "rfb/FrameBuffer.h"

// The 1920 × 1080 pictures that the encoder benchmarks work on, each drawn
// the same way every time.
namespace DesktopPictures {

inline constexpr int width = 1920;
inline constexpr int height = 1080;

// How text is drawn. `font`: glyphs of one small font, the same shapes
// again and again, as on a real screen. `dots`: every glyph cell a fresh
// random pattern of ink, a worst case that no real text reaches.
enum class Text { font, dots };

// A desktop: a flat background, a menu bar, a window of text under its
// title bar, a photograph of 500 × 500 pixels with sensor noise (unless
// left out), and a dock of flat icons.
quenmire::rfb::FrameBuffer desktop(Text text, bool photograph = true);

// A full-screen page of text in the font, and the same page scrolled up
// by 20 rows between a static top bar and bottom bar, the page's next
// lines entering at the foot.
struct Scrolled {
    quenmire::rfb::FrameBuffer before;
    quenmire::rfb::FrameBuffer after;
};
inline constexpr int scrolledBy = -20;
Scrolled scrolledText();

} // namespace DesktopPictures
