/*
 * Draws seeded pictures into a byte buffer, mostly through a Canvas that becomes a FrameBuffer at
 * the end. Each picture function starts its own std::mt19937, so equal arguments give equal bytes;
 * adding, dropping or reordering a draw changes what follows it. textLike and scrolled share
 * drawTextRow, so uncovered rows get the same kind of text as the rest.
 */
#include "TestPictures.h"

#include "rfb/FramePixel.h"

#include <algorithm>
#include <array>
#include <random>

namespace TestSupport::TestPictures {

using quenmire::rfb::FrameBuffer;
namespace FramePixel = quenmire::rfb::FramePixel;

namespace {

// Red, green and blue.
using Colour = std::array<std::uint8_t, 3>;

// Positions are not checked, so callers must stay inside the size given at construction. The
// height is not kept: frame() needs the same one again, and since it moves the bytes out it must
// be the last call.
class Canvas {
  public:
    Canvas(int width, int height) : width_(width), bytes_(FrameBuffer::byteCount(width, height)) {}

    void set(int x, int y, Colour colour) {
        FramePixel::write(FramePixel::of(colour[0], colour[1], colour[2]), bytes_.data() + offset(x, y));
    }
    // Both offsets use this canvas's width, so the source frame must be equally wide.
    void copyRow(const FrameBuffer& from, int fromY, int toY) {
        const auto row = static_cast<std::ptrdiff_t>(width_) * static_cast<std::ptrdiff_t>(FramePixel::size);
        const auto start = from.bytes().begin() + static_cast<std::ptrdiff_t>(offset(0, fromY));
        std::copy(start, start + row, bytes_.begin() + static_cast<std::ptrdiff_t>(offset(0, toY)));
    }
    FrameBuffer frame(int height) { return FrameBuffer(width_, height, std::move(bytes_)); }

  private:
    std::size_t offset(int x, int y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(x)) *
               FramePixel::size;
    }

    int width_;
    FrameBuffer::Bytes bytes_;
};

std::uint8_t byte(std::mt19937& random) {
    return static_cast<std::uint8_t>(random() & 0xFF);
}

constexpr Colour page{0xF4, 0xF1, 0xEA};
constexpr Colour ink{0x20, 0x22, 0x28};
constexpr Colour edge{0x8A, 0x8C, 0x90};
constexpr int marginWidth = textMargin;
constexpr int lineHeight = 16;

// One row of a text line: a glyph row per 8-pixel cell, drawn from `random`.
void drawTextRow(Canvas& canvas, int width, int y, std::mt19937& random) {
    // Lines are counted from the top of the picture: row 19 is row 3 of the second line.
    const int inLine = y % lineHeight;
    // The margin marks each row with a colour of its own, as a gutter of
    // line markers would; past it, the gaps between lines are all alike.
    const Colour margin{byte(random), byte(random), byte(random)};
    for (int x = 0; x < std::min(width, marginWidth); ++x)
        canvas.set(x, y, margin);
    for (int x = marginWidth; x < width; ++x)
        canvas.set(x, y, page);
    // Rows 3 to 12 of each line carry glyphs; the rest is the gap between lines.
    if (inLine < 3 || inLine > 12) return;
    // Only whole cells are drawn. At width 30 they start at columns 12 and 20, and columns 28 and
    // 29 stay blank.
    for (int cell = marginWidth; cell + 8 <= width; cell += 8) {
        const std::uint32_t bits = random();
        if ((bits & 0xF) == 0) continue; // a space
        for (int i = 0; i < 6; ++i) {
            // Each dot takes two bits from bit 4 up: 1 is ink, 2 is edge, 0 and 3 leave the page.
            // Bits 0x91 give ink in the first dot, edge in the second and nothing after.
            const std::uint32_t dot = bits >> (4 + 2 * i) & 3;
            if (dot == 1 || dot == 2) canvas.set(cell + 1 + i, y, dot == 1 ? ink : edge);
        }
    }
}

} // namespace

FrameBuffer noise(int width, int height, std::uint32_t seed) {
    std::mt19937 random(seed);
    FrameBuffer::Bytes bytes(FrameBuffer::byteCount(width, height));
    for (auto& b : bytes)
        b = byte(random);
    return FrameBuffer(width, height, std::move(bytes));
}

// `tile` and `colours` must be at least 1: one is the step of the loops, the other a divisor.
// Beyond 256 colours the red bytes repeat.
FrameBuffer coloursPerTile(int width, int height, int tile, int colours, std::uint32_t seed) {
    std::mt19937 random(seed);
    Canvas canvas(width, height);
    std::vector<Colour> palette(static_cast<std::size_t>(colours));
    for (int ty = 0; ty < height; ty += tile) {
        for (int tx = 0; tx < width; tx += tile) {
            // Distinct by their red byte; green and blue random.
            for (int i = 0; i < colours; ++i) {
                // Braces evaluate left to right, so green is drawn before blue on every compiler;
                // function arguments would not promise that.
                palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), byte(random),
                                                        byte(random)};
            }
            // Squares at the right and bottom edges are cut: with width 20 and tile 16, the second
            // is 4 wide.
            const int tw = std::min(tile, width - tx);
            const int th = std::min(tile, height - ty);
            int run = 0;
            int next = 0;
            Colour current{};
            for (int i = 0; i < tw * th; ++i) {
                if (run == 0) {
                    // The palette is used in order first, and random picks begin only once each
                    // colour has had a run.
                    const int index =
                        next < colours ? next++ : static_cast<int>(random() % static_cast<unsigned>(colours));
                    current = palette[static_cast<std::size_t>(index)];
                    run = 1 + static_cast<int>(random() % 8);
                }
                // Pixels go row by row within the square, so a run may continue on its next row.
                canvas.set(tx + i % tw, ty + i / tw, current);
                --run;
            }
        }
    }
    return canvas.frame(height);
}

FrameBuffer textLike(int width, int height, std::uint32_t seed) {
    std::mt19937 random(seed);
    Canvas canvas(width, height);
    for (int y = 0; y < height; ++y)
        drawTextRow(canvas, width, y, random);
    return canvas.frame(height);
}

FrameBuffer scrolled(const FrameBuffer& frame, int dy, int top, int bottom, std::uint32_t seed) {
    std::mt19937 random(seed);
    Canvas canvas(frame.width(), frame.height());
    for (int y = 0; y < frame.height(); ++y) {
        // With dy 3 and rows 10 ..< 20, row 13 takes row 10, while rows 10 to 12 would come from 7
        // to 9, outside the band, and get new text. A shift as large as the band leaves only new
        // text.
        const int from = y - dy;
        if (y < top || y >= bottom) {
            canvas.copyRow(frame, y, y);
        } else if (from >= top && from < bottom) {
            // Reading from the untouched source frame means overlapping moves need no special row
            // order.
            canvas.copyRow(frame, from, y);
        } else {
            drawTextRow(canvas, frame.width(), y, random);
        }
    }
    return canvas.frame(frame.height());
}

} // namespace TestSupport::TestPictures
