/*
 * Turns each change into a few X requests on one window and waits for the server to finish them.
 * open has to succeed first, because it sets up the connection, colour masks, graphics context and
 * client-side images that drawing relies on. drawFirstPicture then fills the text area, which
 * scroll shifts by copying the window onto itself. The line counter, the box's position and the
 * noise generator's state carry over from one change to the next.
 */
#include "XScreenWriter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>

namespace EndToEndBench {

namespace {

constexpr const char* words[] = {"alpha",  "bravo",   "charlie", "delta",  "echo",   "foxtrot", "golf",
                                 "hotel",  "india",   "juliet",  "kilo",   "lima",   "mike",    "november",
                                 "oscar",  "papa",    "quebec",  "romeo",  "sierra", "tango",   "uniform",
                                 "victor", "whiskey", "xray",    "yankee", "zulu",   "{",       "}",
                                 "();",    "=",       "0x1F",    "return"};

// The fixed font is 6 pixels wide: the characters that fit after the stamp.
constexpr int lineCharacters = (textWidth - stampWidth - 16) / 6;

// Xorshift generator: a state of 0 would stay 0 for good, so callers must start from a nonzero
// one.
std::uint64_t nextRandom(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// The value of a channel of 0..255 under a mask of the visual.
unsigned long scaled(int value, unsigned long mask) {
    // An empty mask has no set bit at which the loop below could stop.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    // The channel's largest value, so 255 maps to a full channel and the rest is rounded: 128
    // under a 10-bit mask gives (128 * 1023 + 127) / 255 = 514.
    unsigned long top = mask >> shift;
    return ((static_cast<unsigned long>(value) * top + 127) / 255) << shift;
}

} // namespace

XScreenWriter::~XScreenWriter() {
    // open can stop halfway, so each resource is checked by itself; the connection closes last
    // because the other calls go through it.
    if (!display_) return;
    // XDestroyImage frees the pixels, which were allocated with malloc.
    if (stampImage_) XDestroyImage(stampImage_);
    if (noiseImage_) XDestroyImage(noiseImage_);
    if (gc_) XFreeGC(display_, gc_);
    if (window_) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

bool XScreenWriter::open() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        std::fprintf(stderr, "e2e_workload: cannot open the display %s\n", XDisplayName(nullptr));
        return false;
    }
    int screen = DefaultScreen(display_);
    Visual* visual = DefaultVisual(display_, screen);
    int depth = DefaultDepth(display_, screen);
    if (DisplayWidth(display_, screen) != screenWidth || DisplayHeight(display_, screen) != screenHeight ||
        visual->c_class != TrueColor) {
        std::fprintf(stderr, "e2e_workload: the screen must be %dx%d in true colour\n", screenWidth,
                     screenHeight);
        return false;
    }
    // colour reads these masks, so they must be in place before the background pixel is computed.
    redMask_ = visual->red_mask;
    greenMask_ = visual->green_mask;
    blueMask_ = visual->blue_mask;

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = colour(128, 128, 128);
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, screenWidth, screenHeight, 0, depth,
                            InputOutput, visual, CWOverrideRedirect | CWBackPixel, &attributes);
    XGCValues values{};
    // Otherwise every XCopyArea would queue an exposure event, and nothing here reads the event
    // queue.
    values.graphics_exposures = False;
    gc_ = XCreateGC(display_, window_, GCGraphicsExposures, &values);

    auto image = [&](int width, int height) {
        auto* pixels = static_cast<char*>(std::calloc(std::size_t(width) * std::size_t(height), 4));
        return XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0, pixels,
                            static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    };
    stampImage_ = image(stampWidth, stampHeight);
    noiseImage_ = image(screenWidth, screenHeight);
    // noise writes the pixels as consecutive 32-bit words, which fits the image's layout only at
    // this size.
    if (noiseImage_->bits_per_pixel != 32) {
        std::fprintf(stderr, "e2e_workload: the screen must have 32 bits per pixel\n");
        return false;
    }

    // Without a window manager, the window is on the screen once the X
    // server has mapped it.
    XMapRaised(display_, window_);
    XSync(display_, False);
    return true;
}

unsigned long XScreenWriter::colour(int red, int green, int blue) const {
    return scaled(red, redMask_) | scaled(green, greenMask_) | scaled(blue, blueMask_);
}

void XScreenWriter::drawFirstPicture(const Stamp& stamp) {
    XSetForeground(display_, gc_, colour(128, 128, 128));
    XFillRectangle(display_, window_, gc_, 0, 0, screenWidth, screenHeight);
    for (int line = 0; line < textHeight / lineHeight; ++line) {
        XCopyArea(display_, window_, window_, gc_, textX, textY + lineHeight, textWidth,
                  textHeight - lineHeight, textX, textY);
        drawLine(stamp);
    }
    moveBox();
    finish();
}

void XScreenWriter::scroll(const Stamp& stamp) {
    // Moves the lower 51 lines (816 pixels) from y 96 to y 80. This has to come before drawLine,
    // which paints over the old bottom line.
    XCopyArea(display_, window_, window_, gc_, textX, textY + lineHeight, textWidth, textHeight - lineHeight,
              textX, textY);
    drawLine(stamp);
    moveBox();
    finish();
}

void XScreenWriter::noise(const Stamp& stamp) {
    auto* pixels = reinterpret_cast<std::uint32_t*>(noiseImage_->data);
    // Clears the bits that belong to no colour channel.
    std::uint32_t mask = static_cast<std::uint32_t>(redMask_ | greenMask_ | blueMask_);
    std::size_t count = std::size_t(screenWidth) * screenHeight;
    // One 64-bit draw fills two pixels; 1920 * 1080 is even, so no pixel is left over.
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        std::uint64_t bits = nextRandom(random_);
        pixels[i] = static_cast<std::uint32_t>(bits) & mask;
        pixels[i + 1] = static_cast<std::uint32_t>(bits >> 32) & mask;
    }
    XPutImage(display_, window_, gc_, noiseImage_, 0, 0, 0, 0, screenWidth, screenHeight);
    // The noise covers the stamp's place too, so the stamp must follow it.
    drawStamp(stamp);
    finish();
}

void XScreenWriter::drawLine(const Stamp& stamp) {
    XSetForeground(display_, gc_, colour(255, 255, 255));
    XFillRectangle(display_, window_, gc_, textX, stampY, textWidth, lineHeight);
    char number[16];
    std::snprintf(number, sizeof number, "%06u ", ++lines_);
    std::string text = number;
    // Seeded by the line number, so a given line has the same words in every run. lines_ has only
    // 32 bits and cannot cancel the constant's upper half, which keeps the state nonzero.
    std::uint64_t state = 0x2545F4914F6CDD1D ^ lines_;
    while (true) {
        const char* word = words[nextRandom(state) % (sizeof words / sizeof *words)];
        // The limit is (1200 - 176 - 16) / 6 = 168 characters, number and trailing spaces
        // included; the first word that would exceed it ends the line.
        if (text.size() + std::strlen(word) + 1 > static_cast<std::size_t>(lineCharacters)) break;
        text += word;
        text += ' ';
    }
    XSetForeground(display_, gc_, colour(0, 0, 0));
    // The y given to XDrawString is the text's baseline, here 12 pixels below the top of the
    // 16-pixel line.
    XDrawString(display_, window_, gc_, stampX + stampWidth + 8, stampY + 12, text.data(),
                static_cast<int>(text.size()));
    // Comes after the white fill, which would otherwise wipe the stamp out.
    drawStamp(stamp);
}

// One request for the whole stamp, so that no picture holds half of it.
void XScreenWriter::drawStamp(const Stamp& stamp) {
    StampBlocks blocks = stampBlocksOf(stamp);
    for (int block = 0; block < stampBlocks; ++block) {
        std::uint8_t bits = blocks[static_cast<std::size_t>(block)];
        // Bits 5 (binary 101), for example, light red and blue and leave green dark.
        unsigned long pixel = colour(bits & 1 ? 255 : 0, bits & 2 ? 255 : 0, bits & 4 ? 255 : 0);
        for (int y = 0; y < stampHeight; ++y)
            for (int x = 0; x < stampBlockWidth; ++x)
                XPutPixel(stampImage_, block * stampBlockWidth + x, y, pixel);
    }
    XPutImage(display_, window_, gc_, stampImage_, 0, 0, stampX, stampY, stampWidth, stampHeight);
}

void XScreenWriter::moveBox() {
    // Erases the box at its old place in the background's grey before the position changes.
    XSetForeground(display_, gc_, colour(128, 128, 128));
    XFillRectangle(display_, window_, gc_, boxX_, boxY_, boxSize, boxSize);
    auto step = [](int& at, int& by, int low, int high) {
        at += by;
        if (at < low || at > high) {
            by = -by;
            // Takes back the step that overshot and makes one the other way. With x limited to
            // 1320..1832, a box at 1831 moving by 7 reaches 1838, turns round and lands on 1824.
            at += 2 * by;
        }
    };
    step(boxX_, boxStepX_, boxAreaX, boxAreaX + boxAreaWidth - boxSize);
    step(boxY_, boxStepY_, boxAreaY, boxAreaY + boxAreaHeight - boxSize);
    XSetForeground(display_, gc_, colour(200, 40, 40));
    XFillRectangle(display_, window_, gc_, boxX_, boxY_, boxSize, boxSize);
}

void XScreenWriter::takeFocus(double waitSeconds) {
    // The other window takes the focus a moment after it is mapped; taken
    // before that, the focus would go to it afterwards all the same.
    const timespec step{0, 20'000'000};
    for (double waited = 0; waited < waitSeconds; waited += 0.02) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        // None and PointerRoot mean that no particular window has the focus, and our own window
        // means that no other has taken it yet, so polling goes on.
        if (focus != None && focus != PointerRoot && focus != window_) break;
        nanosleep(&step, nullptr);
    }
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    finish();
}

// Without the round trip, requests could still sit in Xlib's buffer when a drawing call returns,
// and the caller would log a change not yet drawn. False keeps queued events.
void XScreenWriter::finish() {
    XSync(display_, False);
}

} // namespace EndToEndBench
