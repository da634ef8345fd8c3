/*
 * Draws known pictures, plain areas and a pointer image on a display's root window, and builds
 * pictures in memory without a display. Drawing converts each colour to the masks of the screen's
 * default visual, so the same picture works at different depths. Each drawing method runs inside
 * the connection's `use` and ends with XSync, so the server has processed its requests when it
 * returns.
 */
#include "ScreenPainter.h"

#include "rfb/FramePixel.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace LinuxTests {

using quenmire::rfb::FrameBuffer;
namespace FramePixel = quenmire::rfb::FramePixel;
using quenmire::x11::X11Connection;

namespace {

// Cuts a value to its mask's width and moves it to the mask's place. With mask 0xf800 the shift is
// 11 and the width 5, so 200 becomes 25 and then 0xc800. The mask must have one to eight bits, or
// the right shift would be out of range.
unsigned long channel(std::uint8_t value, unsigned long mask) {
    const int shift = std::countr_zero(mask);
    const int width = std::popcount(mask);
    return (static_cast<unsigned long>(value) >> (8 - width)) << shift;
}

} // namespace

ScreenPainter::ScreenPainter(const XvfbDisplay& display)
    : connection_(X11Connection::open(display.name(), display.authority())) {}

void ScreenPainter::draw(int x, int y, const FrameBuffer& picture) {
    connection_->use([&](Display* display) {
        const int screen = DefaultScreen(display);
        Visual* visual = DefaultVisual(display, screen);
        // The pixels come from malloc because XDestroyImage frees them along with the image. Four
        // bytes a pixel is enough for every depth up to 32 bits, row padding included.
        auto* data =
            static_cast<char*>(std::malloc(static_cast<std::size_t>(picture.width()) * picture.height() * 4));
        // A row length of 0 lets Xlib work it out from the width and the 32-bit padding.
        XImage* image = XCreateImage(display, visual, static_cast<unsigned>(DefaultDepth(display, screen)),
                                     ZPixmap, 0, data, static_cast<unsigned>(picture.width()),
                                     static_cast<unsigned>(picture.height()), 32, 0);
        for (int row = 0; row < picture.height(); ++row) {
            for (int column = 0; column < picture.width(); ++column) {
                const std::uint32_t pixel = FramePixel::read(
                    picture.bytes().data() +
                    (static_cast<std::size_t>(row) * picture.width() + column) * FramePixel::size);
                const unsigned long colour = channel(FramePixel::red(pixel), visual->red_mask) |
                                             channel(FramePixel::green(pixel), visual->green_mask) |
                                             channel(FramePixel::blue(pixel), visual->blue_mask);
                // The bits of a 32-bit pixel outside the three masks: for masks 0xff0000, 0xff00
                // and 0xff, this is 0xff000000.
                const unsigned long unused =
                    image->bits_per_pixel == 32
                        ? ~(visual->red_mask | visual->green_mask | visual->blue_mask) & 0xffffffffUL
                        : 0;
                // The multiplication repeats the fourth byte in all four places, so the mask finds
                // it wherever the padding lies. A fourth byte of 0x80 gives 0x80808080, of which
                // 0x80000000 stays.
                XPutPixel(image, column, row, colour | (unused & (pixel >> 24) * 0x01010101UL));
            }
        }
        GC gc = XCreateGC(display, RootWindow(display, screen), 0, nullptr);
        XPutImage(display, RootWindow(display, screen), gc, image, 0, 0, x, y,
                  static_cast<unsigned>(picture.width()), static_cast<unsigned>(picture.height()));
        XFreeGC(display, gc);
        XDestroyImage(image);
        XSync(display, False);
    });
}

void ScreenPainter::fill(int x, int y, int width, int height, std::uint32_t rgb, bool overWindows) {
    connection_->use([&](Display* display) {
        Visual* visual = DefaultVisual(display, DefaultScreen(display));
        const Window root = DefaultRootWindow(display);
        GC gc = XCreateGC(display, root, 0, nullptr);
        // Each cast keeps the low byte after the shift, so 0x123456 gives red 0x12, green 0x34 and
        // blue 0x56.
        XSetForeground(display, gc,
                       channel(static_cast<std::uint8_t>(rgb >> 16), visual->red_mask) |
                           channel(static_cast<std::uint8_t>(rgb >> 8), visual->green_mask) |
                           channel(static_cast<std::uint8_t>(rgb), visual->blue_mask));
        // A new graphics context clips drawing on the root to where no child window covers it;
        // this mode draws through them.
        if (overWindows) XSetSubwindowMode(display, gc, IncludeInferiors);
        XFillRectangle(display, root, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFreeGC(display, gc);
        XSync(display, False);
    });
}

// Leaves the pointer at (10, 10) of the root window, which matters to a test that also looks at
// its position.
void ScreenPainter::setCursor(unsigned shape) {
    connection_->use([&](Display* display) {
        Cursor cursor = XCreateFontCursor(display, shape);
        XDefineCursor(display, DefaultRootWindow(display), cursor);
        // The server keeps the cursor for as long as the window uses it, so the client's own
        // handle can go at once.
        XFreeCursor(display, cursor);
        // The server shows the new image when the pointer next moves.
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 10, 10);
        XSync(display, False);
    });
}

// The picture depends only on its arguments, so a test can build it again to compare. With two
// levels, the seed's lowest three bits switch red, green and blue: at (0, 1) the seed is 13, so
// red and blue are 255 and green is 0. Otherwise the values wrap at 256: at (10, 20) the seed 330
// gives red 74, with green 30 and blue 235.
FrameBuffer testPicture(int width, int height, bool twoLevels) {
    FrameBuffer::Bytes bytes(FrameBuffer::byteCount(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int seed = x * 7 + y * 13;
            const std::uint32_t pixel =
                twoLevels ? FramePixel::of((seed & 1) ? 255 : 0, (seed & 2) ? 255 : 0, (seed & 4) ? 255 : 0)
                          : FramePixel::of(static_cast<std::uint8_t>(seed), static_cast<std::uint8_t>(x * 3),
                                           static_cast<std::uint8_t>(255 - y));
            FramePixel::write(pixel,
                              bytes.data() + (static_cast<std::size_t>(y) * width + x) * FramePixel::size);
        }
    }
    return FrameBuffer(width, height, std::move(bytes));
}

// Copies row by row without clipping, so the picture must lie wholly inside the frame. In a frame
// 100 pixels wide, row 1 of a picture at (5, 2) starts at byte (3 * 100 + 5) * 4 = 1220.
FrameBuffer pasted(const FrameBuffer& frame, int x, int y, const FrameBuffer& picture) {
    FrameBuffer::Bytes bytes = frame.bytes();
    for (int row = 0; row < picture.height(); ++row) {
        std::memcpy(bytes.data() + (static_cast<std::size_t>(y + row) * frame.width() + x) * 4,
                    picture.bytes().data() + static_cast<std::size_t>(row) * picture.width() * 4,
                    static_cast<std::size_t>(picture.width()) * 4);
    }
    return FrameBuffer(frame.width(), frame.height(), std::move(bytes));
}

} // namespace LinuxTests
