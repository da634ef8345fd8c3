/*
 * Checks the Hextile encoder in three ways: a model viewer decodes its output back to the picture,
 * a slow reference encoder written here must give the same bytes, and small hand-made tiles are
 * compared with literal hex. The reference makes the same choice for each tile of 16 × 16: solid,
 * two colours, coloured subrectangles or raw. Background and foreground carry over from one tile
 * to the next, so tiles must be encoded left to right and top to bottom. The subrectangle cover is
 * also tested alone on random tiles.
 */
#include "EncoderCases.h"
#include "Hex.h"
#include "ModelFramebuffer.h"
#include "TestFrames.h"

#include "rfb/FramePixel.h"
#include "rfb/HextileEncoder.h"
#include "rfb/HextileTileEncoder.h"
#include "rfb/RFBError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>

using namespace quenmire::rfb;

using quenmire::rfb::appendHextileRect;
using quenmire::rfb::FrameBuffer;
using quenmire::rfb::HextileSub;
using quenmire::rfb::hextileSubrectangles;
using quenmire::rfb::HextileTileEncoder;
using quenmire::rfb::PixelFormat;
using quenmire::rfb::Rect;
using quenmire::rfb::RFBError;
using TestSupport::ByteReader;
using TestSupport::colourFrame;
using TestSupport::hexBytes;
using TestSupport::ModelFramebuffer;
using Bytes = std::vector<std::uint8_t>;

namespace {

using Colour = std::uint32_t;

// Tiles side by side, each 16 × 16 and drawn by `draw(tile, x, y)`.
template <typename Draw> FrameBuffer tilesOf(int tiles, Draw draw) {
    std::vector<Colour> colours;
    // Row y of each tile in turn is laid down before row y + 1, because the frame stores its
    // pixels by whole rows.
    for (int y = 0; y < 16; ++y) {
        for (int t = 0; t < tiles; ++t) {
            for (int x = 0; x < 16; ++x)
                colours.push_back(draw(t, x, y));
        }
    }
    return colourFrame(16 * tiles, 16, colours);
}

Bytes hextile(const FrameBuffer& frame, const PixelFormat& format = PixelFormat::standard) {
    Bytes out;
    appendHextileRect(frame.bytes(), frame.width(), Rect{0, 0, frame.width(), frame.height()}, format, out);
    return out;
}

// The rules of Hextile written the plain way, a pixel at a time: the
// yardstick for the encoder's tile step, which works on bit masks.
std::vector<HextileSub> referenceCover(const std::vector<Colour>& c, int w, int h, Colour background) {
    // Marks pixels already dealt with, so that no two subrectangles overlap.
    std::vector<bool> covered(c.size());
    std::vector<HextileSub> subs;
    auto at = [w](int x, int y) { return static_cast<std::size_t>(y * w + x); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (covered[at(x, y)]) continue;
            const Colour m = c[at(x, y)];
            if (m == background) {
                covered[at(x, y)] = true;
                continue;
            }
            // Growth to the right comes first and fixes the width; it stops at another colour, a
            // covered pixel or the tile's edge.
            int k = 1;
            while (x + k < w && !covered[at(x + k, y)] && c[at(x + k, y)] == m)
                ++k;
            int r = 1;
            auto rowMatches = [&](int row) {
                for (int i = x; i < x + k; ++i) {
                    if (covered[at(i, row)] || c[at(i, row)] != m) return false;
                }
                return true;
            };
            // A row below joins only if it matches over the full width k. The width is never
            // reduced to gain height, so three equal pixels above a broken row stay 3 × 1.
            while (y + r < h && rowMatches(y + r))
                ++r;
            for (int j = y; j < y + r; ++j) {
                for (int i = x; i < x + k; ++i)
                    covered[at(i, j)] = true;
            }
            subs.push_back(HextileSub{x, y, k, r, m});
        }
    }
    return subs;
}

Bytes referenceHextile(const FrameBuffer& frame, const Rect& rect, const PixelFormat& format) {
    Bytes out;
    const int p = format.bitsPerPixel / 8;
    auto pixel = [&](Colour colour) {
        format.append(static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                      static_cast<std::uint8_t>(colour), out);
    };
    // No colour of 24 bits equals it: the colour is unknown.
    constexpr Colour unknown = 0xFFFFFFFF;
    // These live across the tiles of one rectangle, as they do in the viewer, and start unknown so
    // that the first tile that needs a colour sends it.
    Colour background = unknown, foreground = unknown;
    for (int ty = 0; ty < rect.height; ty += 16) {
        for (int tx = 0; tx < rect.width; tx += 16) {
            // Tiles at the right and bottom edges are cut to what is left: a width of 37 gives 16,
            // 16 and 5.
            const int tw = std::min(16, rect.width - tx), th = std::min(16, rect.height - ty);
            std::vector<Colour> c;
            for (int j = 0; j < th; ++j) {
                for (int i = 0; i < tw; ++i) {
                    const std::uint8_t* at =
                        frame.bytes().data() +
                        (static_cast<std::size_t>(rect.y + ty + j) * static_cast<std::size_t>(frame.width()) +
                         static_cast<std::size_t>(rect.x + tx + i)) *
                            FramePixel::size;
                    // The fourth byte is masked off, so pixels that differ only there count as one
                    // colour.
                    c.push_back(FramePixel::read(at) & FramePixel::colourBits);
                }
            }
            // Counts in order of first appearance; of equal counts the first.
            std::vector<std::pair<Colour, int>> counts;
            for (Colour colour : c) {
                auto it = std::find_if(counts.begin(), counts.end(),
                                       [&](const auto& e) { return e.first == colour; });
                if (it == counts.end()) {
                    counts.emplace_back(colour, 1);
                } else {
                    ++it->second;
                }
            }
            if (counts.size() == 1) {
                // A solid tile in the current background costs just the mask byte 0. Otherwise
                // mask 2 announces a new background. The foreground stays known in both cases.
                if (background == c[0]) {
                    out.push_back(0);
                } else {
                    out.push_back(2);
                    pixel(c[0]);
                    background = c[0];
                }
                continue;
            }
            std::size_t most = 0;
            for (std::size_t i = 1; i < counts.size(); ++i) {
                // Strictly greater, so that on a tie the colour seen first remains the background;
                // the bytes depend on this choice.
                if (counts[i].second > counts[most].second) most = i;
            }
            const Colour bg = counts[most].first;
            const std::vector<HextileSub> subs = referenceCover(c, tw, th, bg);
            const int n = static_cast<int>(subs.size());
            // Pixel bytes only, without the mask byte. The comparisons below include the mask on
            // their side, so a tie goes raw.
            const int rawSize = tw * th * p;
            const bool bgNew = background != bg;
            if (counts.size() == 2) {
                const Colour fg = counts[most == 0 ? 1 : 0].first;
                const bool fgNew = foreground != fg;
                // The count of subrectangles is one byte, hence the limit of 255. For a full tile
                // at one byte per pixel with both colours new, the size is 4 + 2n against 256, so
                // 125 subrectangles fit and 126 go raw.
                if (n <= 255 && 1 + (bgNew ? p : 0) + (fgNew ? p : 0) + 1 + 2 * n < rawSize) {
                    // The mask adds 8 for subrectangles, 4 for a given foreground and 2 for a
                    // given background: 14 when both are new, 8 when both are known.
                    out.push_back(static_cast<std::uint8_t>(8 + (fgNew ? 4 : 0) + (bgNew ? 2 : 0)));
                    if (bgNew) pixel(bg);
                    if (fgNew) pixel(fg);
                    background = bg;
                    foreground = fg;
                    out.push_back(static_cast<std::uint8_t>(n));
                    // Position and size take one byte each, with width and height stored less one
                    // so that 16 fits in four bits. A block of 2 × 3 at column 4, row 5 becomes 45
                    // 12.
                    for (const HextileSub& sub : subs)
                        out.insert(out.end(), {static_cast<std::uint8_t>(sub.x << 4 | sub.y),
                                               static_cast<std::uint8_t>((sub.w - 1) << 4 | (sub.h - 1))});
                    continue;
                }
            } else if (n <= 255 && 2 + (bgNew ? p : 0) + n * (p + 2) < rawSize) {
                out.push_back(bgNew ? 26 : 24);
                if (bgNew) pixel(bg);
                background = bg;
                // After coloured subrectangles the foreground no longer counts as known, so the
                // next two-colour tile must send it even if it is the same.
                foreground = unknown;
                out.push_back(static_cast<std::uint8_t>(n));
                for (const HextileSub& sub : subs) {
                    pixel(sub.color);
                    out.insert(out.end(), {static_cast<std::uint8_t>(sub.x << 4 | sub.y),
                                           static_cast<std::uint8_t>((sub.w - 1) << 4 | (sub.h - 1))});
                }
                continue;
            }
            // Reached by a tile of any kind that did not pay off; a two-colour tile that is too
            // large is not tried with coloured subrectangles.
            out.push_back(1);
            for (Colour colour : c)
                pixel(colour);
            // A raw tile leaves neither colour known, so the next tile has to give what it uses.
            background = unknown;
            foreground = unknown;
        }
    }
    return out;
}

constexpr Colour white = 0xFFFFFF;
constexpr Colour black = 0x000000;
constexpr Colour red = 0xFF0000;
constexpr Colour blue = 0x0000FF;

} // namespace

TEST(HextileEncoder, DecodesToTheSourceInEveryFormat) {
    // Only these masks may appear: solid with the same or a new background,
    // two colours with the new ones given, coloured subrectangles, raw.
    const std::set<int> allowed = {0, 1, 2, 8, 10, 12, 14, 24, 26};
    for (const auto& [formatName, format] : EncoderCases::formats()) {
        for (const auto& [pictureName, frame] : EncoderCases::pictures()) {
            SCOPED_TRACE(formatName + ", " + pictureName);
            const Rect whole{0, 0, frame.width(), frame.height()};
            // The inner rectangle mostly starts off the frame's own grid of 16, which shows that
            // tiles are counted from the rectangle's corner. For 130 × 70 it is 61 × 35 at (43,
            // 17); for the single pixel its height is 0 and nothing is sent.
            const Rect inner{frame.width() / 3, frame.height() / 4,
                             frame.width() - frame.width() / 3 - frame.width() / 5, frame.height() / 2};
            for (const Rect& rect : {whole, inner}) {
                Bytes out;
                appendHextileRect(frame.bytes(), frame.width(), rect, format, out);
                // The model is as large as the frame, because the rectangle is decoded at its
                // place in it.
                ModelFramebuffer model(frame.width(), frame.height(), format);
                ByteReader reader(out);
                model.decodeRect({rect.x, rect.y, rect.width, rect.height, TestSupport::Encoding::hextile},
                                 reader);
                // Bytes left over would be read as the start of the next rectangle and upset the
                // rest of the stream.
                EXPECT_TRUE(reader.atEnd());
                EXPECT_EQ(model.differenceFrom(frame, rect), "");
                // No tile costs more than its raw pixels and the mask.
                const auto tiles =
                    static_cast<std::size_t>(((rect.width + 15) / 16) * ((rect.height + 15) / 16));
                EXPECT_LE(out.size(), tiles + static_cast<std::size_t>(rect.width * rect.height) *
                                                  (format.bitsPerPixel / 8u));
                // The model counts the masks it met; one outside the list would mean a combination
                // that the rules do not produce, even if it decoded correctly.
                for (const auto& [mask, count] : model.hextileMasks()) {
                    EXPECT_TRUE(allowed.contains(mask)) << "mask " << mask;
                }
            }
        }
    }
}

TEST(HextileEncoder, FollowsThePlainFormOfTheRulesByteForByte) {
    for (const auto& [formatName, format] : EncoderCases::formats()) {
        for (const auto& [pictureName, frame] : EncoderCases::pictures()) {
            SCOPED_TRACE(formatName + ", " + pictureName);
            const Rect rects[] = {{0, 0, frame.width(), frame.height()},
                                  {frame.width() / 3, frame.height() / 4,
                                   frame.width() - frame.width() / 3 - frame.width() / 5,
                                   frame.height() / 2}};
            for (const Rect& rect : rects) {
                Bytes out;
                appendHextileRect(frame.bytes(), frame.width(), rect, format, out);
                // Equal bytes also pin the choices that decoding cannot see, such as which of two
                // equally common colours is the background.
                EXPECT_EQ(out, referenceHextile(frame, rect, format));
            }
        }
    }
}

TEST(HextileEncoder, FollowsTheRulesWithOnlyPortableInstructions) {
    // The processors without the vector instructions this one has take
    // other paths to the same bytes.
    using Instructions = HextileTileEncoder::Instructions;
    for (const auto& [formatName, format] : EncoderCases::formats()) {
        for (const auto& [pictureName, frame] : EncoderCases::pictures()) {
            SCOPED_TRACE(formatName + ", " + pictureName);
            // One encoder serves the whole picture, since it remembers the background and
            // foreground between tiles; a new one per tile would send them again.
            const auto encoder = std::make_unique<HextileTileEncoder>(format, Instructions::portable);
            Bytes out;
            const std::size_t stride = static_cast<std::size_t>(frame.width()) * 4;
            for (int y = 0; y < frame.height(); y += 16) {
                for (int x = 0; x < frame.width(); x += 16) {
                    // load() must come before encode() for each tile. The stride is in bytes and
                    // spans a full frame row, while the width and height are cut at the edges.
                    encoder->load(frame.bytes().data() + static_cast<std::size_t>(y) * stride +
                                      static_cast<std::size_t>(x) * 4,
                                  stride, std::min(16, frame.width() - x), std::min(16, frame.height() - y));
                    encoder->encode(out);
                }
            }
            EXPECT_EQ(out, referenceHextile(frame, Rect{0, 0, frame.width(), frame.height()}, format));
        }
    }
}

TEST(HextileEncoder, TwoColourTilesGiveOnlyTheNewColours) {
    // White with a black 2 × 3 block at column 4, row 5, twice.
    const FrameBuffer frame =
        tilesOf(2, [](int, int x, int y) { return x >= 4 && x < 6 && y >= 5 && y < 8 ? black : white; });
    // The first tile sends mask 0E, white, black, then one subrectangle. The second knows both
    // colours and needs only mask 08, the count and the same two bytes.
    EXPECT_EQ(hextile(frame), hexBytes("0E FFFFFF00 00000000 01 45 12  08 01 45 12"));

    // The same block on red: only the background is new.
    const FrameBuffer onRed = tilesOf(2, [](int t, int x, int y) {
        return x >= 4 && x < 6 && y >= 5 && y < 8 ? black : t == 0 ? white : red;
    });
    // 0A is 8 + 2: red is sent as the new background, black is still the foreground.
    EXPECT_EQ(hextile(onRed), hexBytes("0E FFFFFF00 00000000 01 45 12  0A 0000FF00 01 45 12"));
}

TEST(HextileEncoder, SolidTilesRepeatTheBackgroundFree) {
    const FrameBuffer same = tilesOf(2, [](int, int, int) { return red; });
    EXPECT_EQ(hextile(same), hexBytes("02 0000FF00  00"));
    // Only the latest background is remembered, so red has to be sent again after blue.
    const FrameBuffer other = tilesOf(3, [](int t, int, int) { return t == 1 ? blue : red; });
    EXPECT_EQ(hextile(other), hexBytes("02 0000FF00  02 FF000000  02 0000FF00"));
}

TEST(HextileEncoder, ColouredSubrectanglesForgetTheForeground) {
    // Tile 0: white with a red and a blue pixel (three colours); tile 1:
    // white with one red pixel, whose foreground must be given again though
    // it was sent as a subrectangle colour.
    const FrameBuffer frame = tilesOf(2, [](int t, int x, int y) {
        if (x == 0 && y == 0) return red;
        if (t == 0 && x == 1 && y == 0) return blue;
        return white;
    });
    // 1A is 26: a new background and coloured subrectangles. Red sits at 00 and blue at 10, which
    // is column 1, row 0, and both have size 00, one pixel. The next tile's 0C is 8 + 4: white is
    // still known, red is not.
    EXPECT_EQ(hextile(frame), hexBytes("1A FFFFFF00 02 0000FF00 00 00 FF000000 10 00"
                                       "0C 0000FF00 01 00 00"));
}

TEST(HextileEncoder, TilesThatCannotShrinkGoRaw) {
    // Noise goes raw; the solid tile after it gives its background again,
    // though it is the colour the first tile had before.
    const FrameBuffer noisy = TestSupport::TestPictures::noise(16, 16, 9);
    std::vector<Colour> colours;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 48; ++x) {
            const std::uint8_t* p = noisy.bytes().data() + (y * 16 + x % 16) * FramePixel::size;
            colours.push_back(x < 16 ? white : x < 32 ? FramePixel::read(p) & FramePixel::colourBits : white);
        }
    }
    const Bytes out = hextile(colourFrame(48, 16, colours));
    // Five bytes for the solid tile, a mask with 256 × 4 raw bytes, then five again for the last
    // solid tile.
    ASSERT_EQ(out.size(), 5u + 1 + 1024 + 5);
    EXPECT_EQ(out[5], 1);
    EXPECT_EQ(Bytes(out.end() - 5, out.end()), hexBytes("02 FFFFFF00"));

    // At 8 bits per pixel, four colours in 2 × 2 would take 2 + 1 + 3 × 3
    // bytes against 4 raw.
    const FrameBuffer small = colourFrame(2, 2, {white, black, red, blue});
    // The raw pixels follow row by row: white, black, red in the low three bits as 07 and blue in
    // the high two as C0.
    EXPECT_EQ(hextile(small, TestFormats::bgr233), hexBytes("01 FF 00 07 C0"));
}

TEST(HextileEncoder, PinsTheBytesOfEachKindOfFormat) {
    // Four colours in 2 × 2 go raw in every format; the fourth byte of each
    // pixel is set differently, and no format sends it. Then one colour
    // whose fourth bytes differ is still one solid tile.
    const FrameBuffer raw = colourFrame(2, 2, {0xFF123456, 0x00ABCDEF, 0x80000000, 0x7FFFFFFF});
    const FrameBuffer solid = colourFrame(2, 1, {0xFF123456, 0x00123456});
    struct Case {
        std::string name;
        PixelFormat format;
        std::string rawHex;
        std::string solidHex;
    };
    // The narrow formats scale by the channel's maximum and round down. In RGB565 the green 0x34
    // is 52 × 63 / 255 = 12, where a plain shift would give 13; with red 2 and blue 10 that makes
    // 0x118A, sent low byte first as 8A 11.
    const std::vector<Case> cases{
        {"standard", PixelFormat::standard, "01 56341200 EFCDAB00 00000000 FFFFFF00", "02 56341200"},
        {"the standard values big-endian", TestFormats::depth32BigEndian,
         "01 00123456 00ABCDEF 00000000 00FFFFFF", "02 00123456"},
        {"blue in the high byte", TestFormats::bgr888, "01 12345600 ABCDEF00 00000000 FFFFFF00",
         "02 12345600"},
        {"RGB565 little-endian", TestFormats::rgb565LE, "01 8A11 5DA6 0000 FFFF", "02 8A11"},
        {"BGR233", TestFormats::bgr233, "01 48 AC 00 FF", "02 48"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hextile(raw, c.format), hexBytes(c.rawHex)) << c.name;
        EXPECT_EQ(hextile(solid, c.format), hexBytes(c.solidHex)) << c.name;
    }
}

TEST(HextileEncoder, TilesOfARectangle) {
    // 40 × 20 is six tiles: 16, 16 and 8 wide, 16 and 4 high.
    const FrameBuffer frame = TestSupport::TestPictures::coloursPerTile(40, 20, 8, 2, 3);
    Bytes out = hextile(frame);
    ModelFramebuffer model(40, 20, PixelFormat::standard);
    ByteReader reader(out);
    model.decodeRect({0, 0, 40, 20, TestSupport::Encoding::hextile}, reader);
    int tiles = 0;
    for (const auto& [mask, count] : model.hextileMasks())
        tiles += count;
    EXPECT_EQ(tiles, 6);

    // The byte already in the output shows that a rectangle without pixels adds nothing and clears
    // nothing.
    out = {0x07};
    appendHextileRect(frame.bytes(), 40, Rect{3, 3, 10, 0}, PixelFormat::standard, out);
    appendHextileRect(frame.bytes(), 40, Rect{3, 3, 0, 10}, PixelFormat::standard, out);
    EXPECT_EQ(out, Bytes{0x07});
}

TEST(HextileEncoder, RefusesARectangleOutsideTheFrame) {
    const FrameBuffer frame = TestSupport::TestPictures::noise(20, 20, 1);
    // The first two reach 21 in a frame of 20, one pixel too far to the right and below; the third
    // starts left of the frame.
    for (const Rect& rect : {Rect{10, 0, 11, 1}, Rect{0, 19, 1, 2}, Rect{-1, 0, 2, 2}}) {
        Bytes out = {0x07};
        try {
            appendHextileRect(frame.bytes(), frame.width(), rect, PixelFormat::standard, out);
            ADD_FAILURE() << "no error";
        } catch (const RFBError& error) {
            EXPECT_EQ(error, RFBError::malformed("a Hextile rectangle outside its frame's pixels"));
        }
        // The rectangle is checked before anything is written, so the caller's output is as it
        // was.
        EXPECT_EQ(out, Bytes{0x07});
    }
}

TEST(HextileSubrectangles, GreedyCoverInStartingOrder) {
    struct Case {
        const char* name;
        std::vector<Colour> colours;
        int width, height;
        Colour background;
        std::vector<HextileSub> subs;
    };
    // In the first case the rows are 1 1 0 2 and 1 1 2 2. The ones grow to 2 × 2, then the 2 at
    // column 3 grows down to 1 × 2. That leaves the 2 at column 2 of the second row alone, since
    // its right neighbour is already covered.
    const Case cases[] = {
        {"right first, then down",
         {1, 1, 0, 2, 1, 1, 2, 2},
         4,
         2,
         0,
         {{0, 0, 2, 2, 1}, {3, 0, 1, 2, 2}, {2, 1, 1, 1, 2}}},
        {"all background", {5, 5, 5, 5}, 2, 2, 5, {}},
        {"no rows", {}, 4, 0, 0, {}},
        {"a full tile", std::vector<Colour>(256, 7), 16, 16, 0, {{0, 0, 16, 16, 7}}},
        {"a row shorter below stops the growth down",
         {1, 1, 1, 1, 0, 1},
         3,
         2,
         0,
         {{0, 0, 3, 1, 1}, {0, 1, 1, 1, 1}, {2, 1, 1, 1, 1}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hextileSubrectangles(c.colours, c.width, c.height, c.background), c.subs) << c.name;
    }
    // Random tiles of every size, with few and many colours and with a
    // background they may lack, against the plain form of the cover.
    std::mt19937 random(5);
    for (int round = 0; round < 400; ++round) {
        const int w = 1 + static_cast<int>(random() % 16), h = 1 + static_cast<int>(random() % 16);
        // Odd rounds draw from at most 4 colours and even ones from at most 40, so both large and
        // tiny subrectangles occur.
        const auto palette = 1 + random() % (round % 2 ? 4 : 40);
        std::vector<Colour> colours;
        // Two times in three the previous colour is repeated, which makes runs; independent pixels
        // would seldom give a rectangle to grow.
        for (int i = 0; i < w * h; ++i)
            colours.push_back(random() % 3 ? colours.empty() ? 0 : colours.back()
                                           : Colour(random() % palette));
        // The colours drawn stay below palette, so a background equal to palette is one that the
        // tile lacks.
        const Colour background = random() % (palette + 1);
        EXPECT_EQ(hextileSubrectangles(colours, w, h, background), referenceCover(colours, w, h, background))
            << w << "x" << h << " with " << palette << " colours";
    }
    // A tile wider than 16 is refused, and so is a list of 3 colours for 2 × 2 pixels.
    EXPECT_THROW(hextileSubrectangles(std::vector<Colour>(17 * 16), 17, 16, 0), std::invalid_argument);
    EXPECT_THROW(hextileSubrectangles(std::vector<Colour>(3), 2, 2, 0), std::invalid_argument);
}
