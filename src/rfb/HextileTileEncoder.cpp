#include "rfb/HextileTileEncoder.h"

#include "rfb/FramePixel.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quenmire::rfb {

namespace {

// Subencoding mask bits.
constexpr std::uint8_t raw = 1;
constexpr std::uint8_t backgroundSpecified = 2;
constexpr std::uint8_t foregroundSpecified = 4;
constexpr std::uint8_t anySubrects = 8;
constexpr std::uint8_t subrectsColoured = 16;

bool allEqual(const std::uint32_t* colours, int n, std::uint32_t colour) {
    // Sixteen pixels (a row of a whole tile) at a time without a branch,
    // which the compiler turns into vector code: most tiles of a desktop
    // are solid and are read to the end.
    for (int begin = 0; begin < n; begin += 16) {
        const int end = std::min(n, begin + 16);
        std::uint32_t differences = 0;
        for (int i = begin; i < end; ++i)
            differences |= colours[i] ^ colour;
        if (differences != 0) return false;
    }
    return true;
}

// Bit x set where pixel x of a row of `width` (at most 16) pixels has
// `colour`. A row of 16 is compared four pixels at a time.
std::uint32_t equalMask(const std::uint32_t* row, int width, std::uint32_t colour) {
#if defined(__SSE2__)
    if (width == 16) {
        const __m128i key = _mm_set1_epi32(static_cast<int>(colour));
        auto four = [&](int at) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
            return static_cast<std::uint32_t>(
                _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(pixels, key))));
        };
        return four(0) | four(4) << 4 | four(8) << 8 | four(12) << 12;
    }
#endif
    std::uint32_t mask = 0;
    for (int x = 0; x < width; ++x)
        mask |= std::uint32_t{row[x] == colour} << x;
    return mask;
}

// Bit x set where a[x] and b[x] differ, for x below `width` (at most 16).
std::uint32_t differenceMask(const std::uint32_t* a, const std::uint32_t* b, int width) {
#if defined(__SSE2__)
    if (width == 16) {
        auto equal = [&](int at) {
            return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
        };
        const __m128i bytes =
            _mm_packs_epi16(_mm_packs_epi32(equal(0), equal(4)), _mm_packs_epi32(equal(8), equal(12)));
        return ~static_cast<std::uint32_t>(_mm_movemask_epi8(bytes)) & 0xFFFF;
    }
#endif
    std::uint32_t mask = 0;
    for (int x = 0; x < width; ++x)
        mask |= std::uint32_t{a[x] != b[x]} << x;
    return mask;
}

// Within rows y and y + 1 of a tile (y even), bit x of each: whether the
// pixel of the upper row differs from its left neighbour (no matter for the
// first) and from the one above (every bit for the first row); the same for
// the lower row; whether the lower pixel differs from the upper pixel left
// of it; and the lower pixel left of it from the upper one.
struct PairDifferences {
    std::uint32_t upperLeft;
    std::uint32_t upperUp;
    std::uint32_t lowerLeft;
    std::uint32_t lowerUp;
    std::uint32_t leftDown;
    std::uint32_t rightDown;
};

// Reads the rows from one colour before the tile.
void pairDifferences(const std::uint32_t* colours, int width, int height, PairDifferences* pairs) {
    for (int y = 0; y + 1 < height; y += 2, ++pairs) {
        const std::uint32_t* upper = colours + y * width;
        const std::uint32_t* lower = upper + width;
        *pairs = {differenceMask(upper, upper - 1, width),
                  y == 0 ? 0xFFFFu : differenceMask(upper, upper - width, width),
                  differenceMask(lower, lower - 1, width),
                  differenceMask(lower, upper, width),
                  differenceMask(lower, upper - 1, width),
                  differenceMask(lower - 1, upper, width)};
    }
}

#if defined(__x86_64__)
// A row of 16 colours in two registers, as loadAvx2 stored them: read back
// at the very addresses and sizes they were written with, so that the
// processor forwards them from its stores rather than waiting for them.
struct RowAvx2 {
    __m256i low;
    __m256i high;
};

__attribute__((target("avx2"))) inline RowAvx2 rowAvx2(const std::uint32_t* row) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8))};
}

// The row moved right by one pixel (pixel x holds x - 1; pixel 0 any).
__attribute__((target("avx2"))) inline RowAvx2 shiftedAvx2(const RowAvx2& row) {
    const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const __m256i low = _mm256_permutevar8x32_epi32(row.low, rotate);
    return {low, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(row.high, rotate), low, 0x01)};
}

__attribute__((target("avx2"))) inline __m256i equal(__m256i a, __m256i b) {
    return _mm256_cmpeq_epi32(a, b);
}

// Each pixel and the other one of its pair of columns (0 and 1, 2 and 3,
// and so on) swapped.
__attribute__((target("avx2"))) inline __m256i swapped(__m256i row) {
    return _mm256_shuffle_epi32(row, 0xB1);
}

// The block bound of a tile 16 pixels wide (see blockBound), worked out for
// eight pixels a register: each block's two columns compare the block's
// pixels with one another in both lanes, so that the six comparisons of
// its four pixels take four instructions, and only the corners counted
// leave the registers.
__attribute__((target("avx2,popcnt"))) int blockBoundAvx2(const std::uint32_t* colours, int height) {
    const __m256i leftColumns = _mm256_setr_epi32(-1, 0, -1, 0, -1, 0, -1, 0);
    // The first pixel of a row has no left neighbour: it differs.
    const __m256i firstPixel = _mm256_setr_epi32(-1, 0, 0, 0, 0, 0, 0, 0);
    const __m256i all = _mm256_set1_epi32(-1);
    RowAvx2 above{};
    int bound = 0;
    for (int y = 0; y + 1 < height; y += 2) {
        const RowAvx2 upper = rowAvx2(colours + y * 16);
        const RowAvx2 lower = rowAvx2(colours + (y + 1) * 16);
        const RowAvx2 upperShifted = shiftedAvx2(upper);
        const RowAvx2 lowerShifted = shiftedAvx2(lower);
        const __m256i halves[2][5] = {
            {upper.low, lower.low, upperShifted.low, lowerShifted.low, above.low},
            {upper.high, lower.high, upperShifted.high, lowerShifted.high, above.high}};
        for (int half = 0; half < 2; ++half) {
            const __m256i u = halves[half][0], l = halves[half][1];
            // Two alike among a, b, c and d, in either lane of the block.
            __m256i alike = _mm256_or_si256(_mm256_or_si256(equal(u, swapped(u)), equal(l, swapped(l))),
                                            _mm256_or_si256(equal(u, l), equal(u, swapped(l))));
            alike = _mm256_or_si256(alike, swapped(alike));
            const __m256i first = half == 0 ? firstPixel : _mm256_setzero_si256();
            const __m256i upperLeftNew =
                _mm256_or_si256(_mm256_andnot_si256(equal(u, halves[half][2]), all), first);
            const __m256i lowerLeftNew =
                _mm256_or_si256(_mm256_andnot_si256(equal(l, halves[half][3]), all), first);
            const __m256i upNew = y == 0 ? all : _mm256_andnot_si256(equal(u, halves[half][4]), all);
            // a where it is a corner, and b; then c. d pays for the
            // background.
            const __m256i ab = _mm256_andnot_si256(
                alike, _mm256_and_si256(
                           upNew, _mm256_or_si256(_mm256_andnot_si256(leftColumns, all), upperLeftNew)));
            const __m256i c = _mm256_andnot_si256(alike, _mm256_and_si256(leftColumns, lowerLeftNew));
            bound += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(ab)))) +
                     __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(c))));
        }
        above = lower;
    }
    return bound;
}
#endif

// A frame pixel as a tile colour: byte i of the colour is the pixel's byte
// order[i], or zero for an order of 4 or more.
std::uint32_t colourOf(const std::uint8_t* pixel, const std::array<std::uint8_t, 4>& order) {
    const std::uint8_t bytes[4] = {pixel[order[0] & 3], pixel[order[1] & 3], pixel[order[2] & 3],
                                   pixel[order[3] & 3]};
    std::uint32_t colour;
    std::memcpy(&colour, bytes, 4);
    std::uint32_t keep;
    const std::uint8_t kept[4] = {order[0] < 4 ? std::uint8_t{0xFF} : std::uint8_t{0},
                                  order[1] < 4 ? std::uint8_t{0xFF} : std::uint8_t{0},
                                  order[2] < 4 ? std::uint8_t{0xFF} : std::uint8_t{0},
                                  order[3] < 4 ? std::uint8_t{0xFF} : std::uint8_t{0}};
    std::memcpy(&keep, kept, 4);
    return colour & keep;
}

void loadPortable(const std::uint8_t* pixels, std::size_t stride, int width, int height,
                  const std::array<std::uint8_t, 4>& order, bool colourBitsOnly, std::uint32_t* colours) {
    if (colourBitsOnly) {
        for (int y = 0; y < height; ++y, pixels += stride, colours += width)
            FramePixel::copyColours(pixels, static_cast<std::size_t>(width),
                                    reinterpret_cast<std::uint8_t*>(colours));
        return;
    }
    for (int y = 0; y < height; ++y, pixels += stride) {
        for (int x = 0; x < width; ++x)
            *colours++ = colourOf(pixels + 4 * x, order);
    }
}

#if defined(__x86_64__)
// Eight pixels at a time with one byte shuffle, whose control `shuffle`
// gives.
__attribute__((target("avx2"))) void loadAvx2(const std::uint8_t* pixels, std::size_t stride, int width,
                                              int height, const std::array<std::uint8_t, 4>& order,
                                              const std::uint8_t* control, std::uint32_t* colours) {
    const __m256i shuffle = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(control));
    for (int y = 0; y < height; ++y, pixels += stride) {
        int x = 0;
        for (; x + 8 <= width; x += 8, colours += 8) {
            const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 4 * x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(colours), _mm256_shuffle_epi8(eight, shuffle));
        }
        for (; x < width; ++x)
            *colours++ = colourOf(pixels + 4 * x, order);
    }
}
#endif

// The set bits of a row mask (at most 16), without a library call on
// processors where the compiler may not assume a population-count
// instruction.
int bitCount(std::uint32_t mask) {
    mask = mask - (mask >> 1 & 0x5555);
    mask = (mask & 0x3333) + (mask >> 2 & 0x3333);
    mask = (mask + (mask >> 4)) & 0x0F0F;
    return static_cast<int>((mask + (mask >> 8)) & 0x1F);
}

// Where the byte of a word with the given significance (0 the lowest, 3 the
// highest) lies in memory.
std::size_t byteAt(int significance, bool bigEndian) {
    return static_cast<std::size_t>(bigEndian ? 3 - significance : significance);
}

constexpr bool nativeBigEndian = std::endian::native == std::endian::big;

std::uint8_t* writeSubPlace(const HextileSub& sub, std::uint8_t* at) {
    at[0] = static_cast<std::uint8_t>(sub.x << 4 | sub.y);
    at[1] = static_cast<std::uint8_t>((sub.w - 1) << 4 | (sub.h - 1));
    return at + 2;
}

} // namespace

// Whether the tile of `n` colours holds more than `enough` different ones,
// by a lower bound of their number: the slots of a table of their hashes
// that they fill, since equal colours fill the same slot. Without probing
// or branching, it settles the tiles of a noisy picture (Raw, whatever else)
// at a fraction of the cost of counting their colours exactly; a false
// answer proves nothing.
bool HextileTileEncoder::moreColoursThan(const std::uint32_t* colours, int n, int enough) {
    if (++boundStamp_ == 0) {
        boundStamps_.fill(0);
        boundStamp_ = 1;
    }
    int filled = 0;
    // Sixteen pixels (a row of a whole tile) at a time, and no further once
    // the bound is passed: noise passes it some way before the last row.
    for (int begin = 0; begin < n; begin += 16) {
        const int end = std::min(n, begin + 16);
        for (int i = begin; i < end; ++i) {
            const std::uint32_t slot = (colours[i] * 0x9E3779B1u) >> 22;
            filled += boundStamps_[slot] != boundStamp_ ? 1 : 0;
            boundStamps_[slot] = boundStamp_;
        }
        if (filled > enough) return true;
    }
    return false;
}

HextileTileEncoder::HextileTileEncoder(const PixelFormat& format, [[maybe_unused]] Instructions instructions)
    : writer_(format), pixelSize_(static_cast<int>(writer_.pixelSize())) {
    // A frame pixel's colour bytes in place, its top byte cleared.
    std::array<std::uint8_t, 4> colourBits{};
    for (int significance = 0; significance < 4; ++significance) {
        const std::size_t at = byteAt(significance, nativeBigEndian);
        colourBits[at] = significance < 3 ? static_cast<std::uint8_t>(at) : noByte;
    }
    order_ = colourBits;
    const bool eightBits = format.redMax == 255 && format.greenMax == 255 && format.blueMax == 255;
    const auto wholeByte = [](int shift) { return shift % 8 == 0 && shift <= 24; };
    if (pixelSize_ == 4 && format.trueColor && eightBits && wholeByte(format.redShift) &&
        wholeByte(format.greenShift) && wholeByte(format.blueShift) && format.redShift != format.greenShift &&
        format.redShift != format.blueShift && format.greenShift != format.blueShift) {
        wire_ = true;
        order_ = {noByte, noByte, noByte, noByte};
        // Each channel's byte of the wire takes the frame pixel's byte of
        // that channel (red 16, green 8 and blue 0 bits up).
        const int wireShifts[3] = {format.redShift, format.greenShift, format.blueShift};
        const int frameShifts[3] = {16, 8, 0};
        for (std::size_t channel = 0; channel < 3; ++channel) {
            order_[byteAt(wireShifts[channel] / 8, format.bigEndian)] =
                static_cast<std::uint8_t>(byteAt(frameShifts[channel] / 8, nativeBigEndian));
        }
    }
    colourBitsOnly_ = order_ == colourBits;
#if defined(__x86_64__)
    avx2_ = instructions == Instructions::best && __builtin_cpu_supports("avx2");
#endif
    for (std::size_t i = 0; i < shuffle_.size(); ++i) {
        const std::uint8_t from = order_[i % 4];
        shuffle_[i] = from < 4 ? static_cast<std::uint8_t>(i / 4 * 4 + from) : std::uint8_t{0x80};
    }
    // colourAt reads the masks of the first four colours whether or not a
    // tile has them; the colours a tile has always come first.
    for (std::size_t c = 0; c < 4; ++c)
        masks_[c].fill(0);
}

void HextileTileEncoder::load(const std::uint8_t* pixels, std::size_t stride, int width, int height) {
    width_ = width;
    height_ = height;
#if defined(__x86_64__)
    if (avx2_) {
        loadAvx2(pixels, stride, width, height, order_, shuffle_.data(), tile_.data() + 1);
        return;
    }
#endif
    loadPortable(pixels, stride, width, height, order_, colourBitsOnly_, tile_.data() + 1);
}

void HextileTileEncoder::encode(std::vector<std::uint8_t>& out) {
    const std::uint32_t* colours = tile_.data() + 1;
    const std::size_t size = encodeCoded(colours, width_, height_, bytes_.data());
    lastRaw_ = size == 0;
    if (size == 0) {
        appendRaw(colours, width_ * height_, out);
        return;
    }
    out.insert(out.end(), bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size));
}

int HextileTileEncoder::analyse(const std::uint32_t* colours, int width, int height, int enough) {
    const int distinct = analyseFew(colours, width, height);
    return distinct >= 0 ? distinct : analyseMany(colours, width, height, enough);
}

int HextileTileEncoder::analyseFew(const std::uint32_t* colours, int width, int height) {
    // Most tiles of a desktop hold a few colours. Each row is then compared
    // whole with each colour known so far, and a pixel that matches none
    // brings in a new colour; a fifth colour ends the pass. Each pixel's
    // colour index is left to be read from the masks.
    const std::uint32_t full = (std::uint32_t{1} << width) - 1;
    int distinct = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = colours + y * width;
        const auto yi = static_cast<std::size_t>(y);
        std::uint32_t remaining = full;
        for (std::size_t c = 0; c < static_cast<std::size_t>(distinct); ++c) {
            masks_[c][yi] = equalMask(row, width, distinct_[c]);
            remaining &= ~masks_[c][yi];
        }
        while (remaining != 0) {
            if (distinct == few) return -1;
            const auto c = static_cast<std::size_t>(distinct++);
            distinct_[c] = row[std::countr_zero(remaining)];
            std::fill_n(masks_[c].begin(), y, 0u);
            masks_[c][yi] = equalMask(row, width, distinct_[c]);
            remaining &= ~masks_[c][yi];
        }
    }
    for (std::size_t c = 0; c < static_cast<std::size_t>(distinct); ++c) {
        int count = 0;
        for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y)
            count += bitCount(masks_[c][y]);
        counts_[c] = count;
    }
    masksBuilt_ = true;
    indicesBuilt_ = false;
    return distinct;
}

int HextileTileEncoder::analyseMany(const std::uint32_t* colours, int width, int height, int enough) {
    masksBuilt_ = false;
    indicesBuilt_ = true;
    if (++stamp_ == 0) {
        slotStamps_.fill(0);
        stamp_ = 1;
    }
    const int n = width * height;
    int distinct = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t colour = colours[i];
        std::size_t slot = (colour * 0x9E3779B1u) >> 23;
        while (slotStamps_[slot] == stamp_ && slotKeys_[slot] != colour)
            slot = (slot + 1) % slotCount;
        if (slotStamps_[slot] != stamp_) {
            if (distinct == enough) return distinct + 1;
            slotStamps_[slot] = stamp_;
            slotKeys_[slot] = colour;
            slotIndices_[slot] = static_cast<std::uint8_t>(distinct);
            distinct_[static_cast<std::size_t>(distinct)] = colour;
            counts_[static_cast<std::size_t>(distinct)] = 0;
            ++distinct;
        }
        const std::uint8_t index = slotIndices_[slot];
        ++counts_[index];
        indices_[static_cast<std::size_t>(i)] = index;
    }
    return distinct;
}

void HextileTileEncoder::buildMasks(int width, int height, int distinct) {
    for (std::size_t c = 0; c < static_cast<std::size_t>(distinct); ++c)
        std::fill_n(masks_[c].begin(), height, 0u);
    const std::uint8_t* index = indices_.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            masks_[*index++][static_cast<std::size_t>(y)] |= 1u << x;
    }
    masksBuilt_ = true;
}

// A pixel that differs from its left and upper neighbours (or has none) can
// only be the top-left corner of the subrectangle that covers it, which
// holds one colour: so each such pixel that is not the background starts a
// subrectangle of its own. Of these corner pixels, the background has at
// most as many as it has pixels, and it has at most as many as fall into
// one slot of a table of the colours' hashes, the background's own slot.
// So the corners less the fullest slot are a lower bound of the
// subrectangles whatever the background, found without counting colours.
bool HextileTileEncoder::needsMoreSubrectanglesThan(const std::uint32_t* colours, int width, int height,
                                                    int limit) {
    // Plain passes without branches or early ends, which the compiler turns
    // into vector code; the pixels of a photograph's tile leave every branch
    // unpredictable.
    int corners = 1;
    for (int x = 1; x < width; ++x)
        corners += colours[x - 1] != colours[x] ? 1 : 0;
    for (int y = 1; y < height; ++y) {
        const std::uint32_t* row = colours + y * width;
        const std::uint32_t* above = row - width;
        corners += row[0] != above[0] ? 1 : 0;
        for (int x = 1; x < width; ++x)
            corners += static_cast<int>(row[x - 1] != row[x]) & static_cast<int>(above[x] != row[x]);
    }
    std::array<std::uint16_t, 256> slotPixels{};
    for (int i = 0; i < width * height; ++i)
        ++slotPixels[(colours[i] * 0x9E3779B1u) >> 24];
    std::uint16_t fullestSlot = 0;
    for (const std::uint16_t pixels : slotPixels)
        fullestSlot = std::max(fullestSlot, pixels);
    return corners - fullestSlot > limit;
}

// The same bound without counting colours at all, from the whole 2 × 2
// blocks (rows 2k and 2k + 1, columns likewise): the four pixels of a block
// that all differ hold the background once at most, so its corner pixels
// less one are corners of other colours. A block with a repeated colour
// counts nothing. Noise passes any limit with it in a few mask operations
// per pair of rows.
int HextileTileEncoder::blockBound(const std::uint32_t* colours, int width, int height) const {
#if defined(__x86_64__)
    if (avx2_ && width == tileSide) return blockBoundAvx2(colours, height);
#endif
    std::array<PairDifferences, tileSide / 2> pairs;
    pairDifferences(colours, width, height, pairs.data());
    // Bit x0 of each mask below speaks of the block whose left column is x0:
    // a and b its upper pixels, c and d its lower ones.
    const std::uint32_t blocks = 0x5555u & ((std::uint32_t{1} << (width & ~1)) - 1);
    int bound = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(height / 2); ++i) {
        const PairDifferences& pair = pairs[i];
        const std::uint32_t upperLeft = pair.upperLeft | 1;
        const std::uint32_t lowerLeft = pair.lowerLeft | 1;
        const std::uint32_t distinct = (upperLeft >> 1) & (lowerLeft >> 1) & pair.lowerUp &
                                       (pair.lowerUp >> 1) & (pair.leftDown >> 1) & (pair.rightDown >> 1) &
                                       blocks;
        // d is a corner in every such block and pays for the background;
        // a, b and c count when they are corners too.
        const std::uint32_t a = distinct & upperLeft & pair.upperUp;
        const std::uint32_t b = distinct & pair.upperUp >> 1;
        const std::uint32_t c = distinct & lowerLeft;
        bound += bitCount(a | b << 1) + bitCount(c);
    }
    return bound;
}

int HextileTileEncoder::cover(int width, int height, int distinct, int background, int limit) {
    if (!masksBuilt_) buildMasks(width, height, distinct);
    // Bit x of open[y]: pixel (x, y) is neither background nor covered yet.
    // Finding the next pixel to start from, growing right and testing a row
    // below are a few mask operations each, where a pixel at a time would
    // cost a branch per pixel that text makes unpredictable.
    const std::uint32_t full = (std::uint32_t{1} << width) - 1;
    std::array<std::uint32_t, tileSide> open{};
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y)
        open[y] = background < 0 ? full : ~masks_[static_cast<std::size_t>(background)][y] & full;

    int n = 0;
    for (int y = 0; y < height; ++y) {
        std::uint32_t& here = open[static_cast<std::size_t>(y)];
        while (here != 0) {
            const int x = std::countr_zero(here);
            const std::size_t colour = colourAt(x, y, width);
            const auto& mask = masks_[colour];
            const int k = std::countr_one((mask[static_cast<std::size_t>(y)] & here) >> x);
            const std::uint32_t span = ((std::uint32_t{1} << k) - 1) << x;
            int r = 1;
            while (y + r < height && (open[static_cast<std::size_t>(y + r)] &
                                      mask[static_cast<std::size_t>(y + r)] & span) == span)
                ++r;
            if (n == limit) return -1;
            subs_[static_cast<std::size_t>(n++)] = HextileSub{x, y, k, r, distinct_[colour]};
            for (int j = 0; j < r; ++j)
                open[static_cast<std::size_t>(y + j)] &= ~span;
        }
    }
    return n;
}

std::size_t HextileTileEncoder::colourAt(int x, int y, int width) const {
    if (indicesBuilt_) return indices_[static_cast<std::size_t>(y * width + x)];
    // A few colours: the one whose mask has the pixel, found without a
    // branch that text would make unpredictable.
    const auto yi = static_cast<std::size_t>(y);
    const unsigned which = (masks_[0][yi] >> x & 1u) | (masks_[1][yi] >> x & 1u) << 1 |
                           (masks_[2][yi] >> x & 1u) << 2 | (masks_[3][yi] >> x & 1u) << 3;
    return static_cast<std::size_t>(std::countr_zero(which));
}

int HextileTileEncoder::subrectangles(const std::uint32_t* colours, int width, int height,
                                      std::uint32_t background, HextileSub* subs) {
    if (width <= 0 || height <= 0) return 0;
    const int distinct = analyse(colours, width, height, tilePixels);
    const auto found = std::find(distinct_.begin(), distinct_.begin() + distinct, background);
    const int index =
        found == distinct_.begin() + distinct ? -1 : static_cast<int>(found - distinct_.begin());
    const int n = cover(width, height, distinct, index, tilePixels);
    std::copy_n(subs_.begin(), n, subs);
    return n;
}

void HextileTileEncoder::appendRaw(const std::uint32_t* colours, int n, std::vector<std::uint8_t>& out) {
    background_.reset();
    foreground_.reset();
    out.push_back(raw);
    if (wire_) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(colours);
        out.insert(out.end(), bytes, bytes + 4 * n);
        return;
    }
    // writeColour for many pixels, with the format's choices made once.
    const PixelValues& values = writer_.values();
    const std::size_t size = writer_.pixelSize();
    const bool bigEndian = writer_.bigEndian();
    std::uint8_t* at = bytes_.data();
    for (int i = 0; i < n; ++i) {
        const std::uint32_t colour = colours[i];
        const std::uint32_t value = values.red[FramePixel::red(colour)] |
                                    values.green[FramePixel::green(colour)] |
                                    values.blue[FramePixel::blue(colour)];
        at = PixelBytes::write(value, size, bigEndian, at);
    }
    out.insert(out.end(), bytes_.data(), at);
}

std::size_t HextileTileEncoder::encodeCoded(const std::uint32_t* colours, int width, int height,
                                            std::uint8_t* out) {
    const int n = width * height;
    const int p = pixelSize_;
    const int rawSize = n * p;
    std::uint8_t* at = out;

    if (allEqual(colours, n, colours[0])) {
        if (background_ == colours[0]) {
            *at++ = 0;
        } else {
            *at++ = backgroundSpecified;
            at = writeColour(colours[0], at);
            background_ = colours[0];
        }
        return static_cast<std::size_t>(at - out);
    }

    // Past this many colours no cover can be small enough, whatever the
    // background: every colour but one needs a coloured subrectangle.
    const int enough = std::max(2, std::min(255, (rawSize - 3) / (p + 2)) + 1);
    // Subrectangles of their own colours, at most this many of them with a
    // background already sent. The tiles of noise need too many, which their
    // 2 × 2 blocks show at once. Noise comes in runs of tiles, so after a
    // tile that went raw the blocks are looked at before the colours. The
    // order changes no tile's bytes: a tile of three colours or fewer has no
    // block of four, and one of four colours sends coloured subrectangles
    // under this very limit.
    const int mostColoured = std::min(255, (rawSize - 3) / (p + 2));
    if (lastRaw_ && blockBound(colours, width, height) > mostColoured) return 0;
    int distinct = analyseFew(colours, width, height);
    if (distinct < 0) {
        // Five colours or more: those of a photograph mostly have too many
        // colours or need too many subrectangles; all are proven before the
        // colours are counted, the costly part.
        if (!lastRaw_ && blockBound(colours, width, height) > mostColoured) return 0;
        if ((enough < n && moreColoursThan(colours, n, enough)) ||
            needsMoreSubrectanglesThan(colours, width, height, mostColoured))
            return 0;
        distinct = analyseMany(colours, width, height, enough);
    }
    if (distinct > enough) return 0;
    // The most frequent colour is the background; of equals, the first seen.
    const auto mostFrequent =
        static_cast<int>(std::max_element(counts_.begin(), counts_.begin() + distinct) - counts_.begin());
    const std::uint32_t bg = distinct_[static_cast<std::size_t>(mostFrequent)];
    const bool bgNew = background_ != bg;

    if (distinct == 2) {
        const std::uint32_t fg = distinct_[mostFrequent == 0 ? 1 : 0];
        const bool fgNew = foreground_ != fg;
        // Encoded size 2 + new colours + 2 per subrectangle, below the raw size.
        const int fixed = 2 + (bgNew ? p : 0) + (fgNew ? p : 0);
        const int limit = std::min(255, rawSize - fixed - 1 < 0 ? -1 : (rawSize - fixed - 1) / 2);
        const int count = limit < 1 ? -1 : cover(width, height, distinct, mostFrequent, limit);
        if (count < 0) return 0;
        *at++ = static_cast<std::uint8_t>(anySubrects | (fgNew ? foregroundSpecified : 0) |
                                          (bgNew ? backgroundSpecified : 0));
        if (bgNew) at = writeColour(bg, at);
        if (fgNew) at = writeColour(fg, at);
        background_ = bg;
        foreground_ = fg;
        *at++ = static_cast<std::uint8_t>(count);
        for (int i = 0; i < count; ++i)
            at = writeSubPlace(subs_[static_cast<std::size_t>(i)], at);
        return static_cast<std::size_t>(at - out);
    }

    // Encoded size 2 + new background + (pixel + 2) per subrectangle, below
    // the raw size; every colour but the background needs one at least.
    const int fixed = 2 + (bgNew ? p : 0);
    const int limit = std::min(255, rawSize - fixed - 1 < 0 ? -1 : (rawSize - fixed - 1) / (p + 2));
    const int count = limit < distinct - 1 ? -1 : cover(width, height, distinct, mostFrequent, limit);
    if (count < 0) return 0;
    *at++ = static_cast<std::uint8_t>(anySubrects | subrectsColoured | (bgNew ? backgroundSpecified : 0));
    if (bgNew) at = writeColour(bg, at);
    background_ = bg;
    foreground_.reset();
    *at++ = static_cast<std::uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        const HextileSub& sub = subs_[static_cast<std::size_t>(i)];
        at = writeColour(sub.color, at);
        at = writeSubPlace(sub, at);
    }
    return static_cast<std::size_t>(at - out);
}

} // namespace quenmire::rfb
