#include "DesktopPictures.h"

#include "rfb/FramePixel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

namespace DesktopPictures {

using quenmire::rfb::FrameBuffer;
namespace FramePixel = quenmire::rfb::FramePixel;

namespace {

// Red, green and blue.
using Colour = std::array<std::uint8_t, 3>;

// A picture drawn in place, then frozen into a frame.
class Canvas {
  public:
    Canvas() : bytes_(FrameBuffer::byteCount(width, height)) {}

    void set(int x, int y, Colour colour) {
        FramePixel::write(FramePixel::of(colour[0], colour[1], colour[2]), at(x, y));
    }
    void fill(int x0, int y0, int w, int h, Colour colour) {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x)
                set(x, y, colour);
        }
    }
    void copyRow(const FrameBuffer& from, int fromY, int toY) {
        std::memcpy(at(0, toY), from.bytes().data() + static_cast<std::size_t>(fromY) * width * 4,
                    static_cast<std::size_t>(width) * 4);
    }
    FrameBuffer frame() { return FrameBuffer(width, height, std::move(bytes_)); }

  private:
    std::uint8_t* at(int x, int y) {
        return bytes_.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    }

    FrameBuffer::Bytes bytes_;
};

constexpr Colour page{0xFB, 0xFB, 0xF8};
constexpr Colour ink{0x1E, 0x20, 0x26};
constexpr Colour inkEdge{0x90, 0x92, 0x96};
constexpr int cellWidth = 8;
constexpr int lineHeight = 16;

// 64 glyphs of an 8 × 16 cell, each made of a few strokes: stems of ink
// with a grey anti-aliased edge on their right, bars, and dots. Rows 3 to
// 12 of a cell carry the glyph; 0 is paper, 1 ink, 2 the grey edge.
class Font {
  public:
    static constexpr int glyphs = 64;

    Font() {
        std::mt19937 random(3);
        for (auto& glyph : cells_) {
            for (auto& row : glyph)
                row.fill(0);
            const int strokes = 1 + static_cast<int>(random() % 3);
            for (int s = 0; s < strokes; ++s) {
                switch (random() % 4) {
                case 0:
                case 1: { // a stem, tall or of x-height
                    const int x = 1 + static_cast<int>(random() % 4);
                    for (int y = random() % 2 ? 3 : 6; y <= 12; ++y) {
                        glyph[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 1;
                        auto& next = glyph[static_cast<std::size_t>(y)][static_cast<std::size_t>(x + 1)];
                        if (next == 0) next = 2;
                    }
                    break;
                }
                case 2: { // a bar
                    const int y = 6 + 3 * static_cast<int>(random() % 3);
                    for (int x = 1; x <= 5; ++x)
                        glyph[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 1;
                    break;
                }
                default: // a dot
                    glyph[3][static_cast<std::size_t>(2 + random() % 3)] = 1;
                }
            }
        }
    }

    // 0 paper, 1 ink, 2 edge.
    int at(int glyph, int x, int y) const {
        return cells_[static_cast<std::size_t>(glyph)][static_cast<std::size_t>(y)]
                     [static_cast<std::size_t>(x)];
    }

  private:
    std::array<std::array<std::array<std::uint8_t, cellWidth>, lineHeight>, glyphs> cells_;
};

// Draws row `pageY` of a page of text, whose lines start at row 0 of the
// page, into row `y` of the canvas between columns x0 and x1. Lines are
// words of 2 to 9 glyphs with a space after each, ragged on the right;
// `seed` picks the page.
void drawTextRow(Canvas& canvas, int x0, int x1, int y, int pageY, unsigned seed, Text text) {
    static const Font font;
    for (int x = x0; x < x1; ++x)
        canvas.set(x, y, page);
    const int line = pageY / lineHeight, inLine = pageY % lineHeight;
    if (inLine < 3 || inLine > 12) return;
    std::mt19937 random(seed * 7919 + static_cast<unsigned>(line));
    const int cells = (x1 - x0) / cellWidth;
    const int used = cells - static_cast<int>(random() % 24);
    std::mt19937 dots(seed * 104729 + static_cast<unsigned>(pageY));
    int wordLeft = 0;
    for (int cell = 0; cell < used; ++cell) {
        if (wordLeft == 0) {
            wordLeft = 2 + static_cast<int>(random() % 8);
            continue; // the space before a word
        }
        --wordLeft;
        const int glyph = static_cast<int>(random() % Font::glyphs);
        const int left = x0 + cell * cellWidth;
        if (text == Text::dots) {
            const std::uint32_t bits = dots();
            for (int i = 0; i < 6; ++i) {
                const std::uint32_t dot = bits >> (4 + 2 * i) & 3;
                if (dot != 0) canvas.set(left + 1 + i, y, dot == 3 ? inkEdge : ink);
            }
            continue;
        }
        for (int i = 0; i < cellWidth; ++i) {
            const int shade = font.at(glyph, i, inLine);
            if (shade != 0) canvas.set(left + i, y, shade == 1 ? ink : inkEdge);
        }
    }
}

} // namespace

FrameBuffer desktop(Text text, bool photograph) {
    Canvas canvas;
    canvas.fill(0, 0, width, height, {0x3A, 0x6E, 0xA5});
    // Menu bar with a line of text.
    for (int y = 0; y < 24; ++y)
        drawTextRow(canvas, 0, width, y, y + 12, 1, text);
    // A window: title bar, then text.
    canvas.fill(100, 80, 1200, 28, {0xE4, 0xE4, 0xE6});
    for (int b = 0; b < 3; ++b)
        canvas.fill(112 + 20 * b, 88, 12, 12, {static_cast<std::uint8_t>(0xE0 - 60 * b), 0x60, 0x50});
    for (int y = 108; y < 900; ++y)
        drawTextRow(canvas, 100, 1300, y, y - 108, 2, text);
    // A photograph: smooth shading with sensor noise, so that neighbours
    // differ a little and most tiles hold many colours.
    std::mt19937 random(7);
    for (int y = 150; y < (photograph ? 650 : 150); ++y) {
        for (int x = 1350; x < 1850; ++x) {
            const double u = (x - 1350) / 500.0, v = (y - 150) / 500.0;
            const int noise = static_cast<int>(random() % 7) - 3;
            auto channel = [&](double value) {
                return static_cast<std::uint8_t>(std::clamp(static_cast<int>(value) + noise, 0, 255));
            };
            canvas.set(x, y,
                       {channel(120 + 100 * std::sin(6 * u) * std::cos(3 * v)),
                        channel(140 + 80 * std::cos(5 * v + u)), channel(90 + 60 * std::sin(4 * (u + v)))});
        }
    }
    // A dock of flat icons.
    canvas.fill(560, 1000, 800, 70, {0xD0, 0xD4, 0xDA});
    for (int i = 0; i < 12; ++i) {
        canvas.fill(575 + 65 * i, 1008, 54, 54,
                    {static_cast<std::uint8_t>(40 * i), static_cast<std::uint8_t>(255 - 20 * i), 0x80});
    }
    return canvas.frame();
}

Scrolled scrolledText() {
    constexpr int top = 30, bottom = 1050;
    Canvas before;
    before.fill(0, 0, width, top, {0x30, 0x30, 0x34});
    before.fill(0, bottom, width, height - bottom, {0x30, 0x30, 0x34});
    for (int y = top; y < bottom; ++y)
        drawTextRow(before, 0, width, y, y, 3, Text::font);
    FrameBuffer first = before.frame();
    Canvas after;
    for (int y = 0; y < height; ++y) {
        if (y < top || y >= bottom) {
            after.copyRow(first, y, y);
        } else if (y - scrolledBy < bottom) {
            after.copyRow(first, y - scrolledBy, y);
        } else {
            drawTextRow(after, 0, width, y, y - scrolledBy, 3, Text::font);
        }
    }
    return {std::move(first), after.frame()};
}

} // namespace DesktopPictures
