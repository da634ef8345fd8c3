#pragma once

#include "Stamp.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
typedef struct _XGC* GC;
struct _XImage;

namespace EndToEndBench {

// Draws the workload's pictures into an override-redirect window that covers
// the whole screen of $DISPLAY (a 1920 x 1080 true-colour screen, 32 bits per
// pixel), each change ending with a round trip so that it stands on the
// screen when the call returns. Used by one thread.
class XScreenWriter {
  public:
    XScreenWriter() = default;
    ~XScreenWriter();

    XScreenWriter(const XScreenWriter&) = delete;
    XScreenWriter& operator=(const XScreenWriter&) = delete;

    // Connects, checks the screen and shows the window; false (and a line on
    // standard error) when that fails.
    bool open();

    // Grey background, a text area full of lines, the box, and `stamp`.
    void drawFirstPicture(const Stamp& stamp);
    // Moves the text up by one line, writes a new bottom line under `stamp`
    // and moves the box a step.
    void scroll(const Stamp& stamp);
    // New noise over the whole screen, then `stamp`.
    void noise(const Stamp& stamp);
    // Takes the input focus for the window, as a person who turns back to
    // their work from a window that has just opened: once another client's
    // window has taken the focus, or after `waitSeconds` when none does.
    void takeFocus(double waitSeconds);

  private:
    unsigned long colour(int red, int green, int blue) const;
    void drawLine(const Stamp& stamp);
    void drawStamp(const Stamp& stamp);
    void moveBox();
    void finish();

    Display* display_ = nullptr;
    unsigned long window_ = 0;
    GC gc_ = nullptr;
    _XImage* stampImage_ = nullptr;
    _XImage* noiseImage_ = nullptr;
    unsigned long redMask_ = 0, greenMask_ = 0, blueMask_ = 0;
    int boxX_ = boxAreaX, boxY_ = boxAreaY;
    int boxStepX_ = 7, boxStepY_ = 5;
    std::uint64_t random_ = 0x9E3779B97F4A7C15;
    std::uint32_t lines_ = 0;
};

} // namespace EndToEndBench
