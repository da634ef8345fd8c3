#pragma once

#include "XvfbDisplay.h"

#include "x11/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdint>
#include <vector>

namespace LinuxTests {

// The pointer's image as the X server shows it, read through XFixes: its
// pixels (premultiplied ARGB, rows top to bottom), its size and hot spot.
struct PointerImage {
    int width = 0;
    int height = 0;
    int hotspotX = 0;
    int hotspotY = 0;
    std::vector<std::uint32_t> argb;

    static PointerImage of(const XvfbDisplay& xvfb) {
        const auto connection = quenmire::x11::X11Connection::open(xvfb.name(), xvfb.authority());
        return connection->use([](Display* display) {
            PointerImage image;
            XFixesCursorImage* read = XFixesGetCursorImage(display);
            if (read == nullptr) return image;
            image = {read->width, read->height, read->xhot, read->yhot, {}};
            // Xlib hands the 32-bit pixels out in longs.
            for (int index = 0; index < read->width * read->height; ++index)
                image.argb.push_back(static_cast<std::uint32_t>(read->pixels[index]));
            XFree(read);
            return image;
        });
    }

    // Channel `shift` (16 red, 8 green, 0 blue) of the pixel at (x, y) of
    // the image over a background channel `under`.
    int over(int x, int y, int shift, int under) const {
        const std::uint32_t pixel = argb[static_cast<std::size_t>(y * width + x)];
        const int alpha = static_cast<int>(pixel >> 24);
        return static_cast<int>((pixel >> shift) & 0xff) + under * (255 - alpha) / 255;
    }
};

} // namespace LinuxTests
