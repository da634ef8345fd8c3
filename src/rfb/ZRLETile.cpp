// The tile step of the ZRLE encoder: one tile's values into the smallest of
// the ZRLE sub-encodings.
#include "rfb/ZRLEEncoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenmire::rfb {

namespace {

// Sub-encoding bytes.
constexpr std::uint8_t rawTile = 0;
constexpr std::uint8_t solidTile = 1;
constexpr std::uint8_t plainRunLength = 128;

// A run of `length` pixels: length - 1 as whole 255s and the remainder.
std::uint8_t* writeRunLength(std::size_t length, std::uint8_t* at) {
    std::size_t rest = length - 1;
    for (; rest >= 255; rest -= 255)
        *at++ = 255;
    *at++ = static_cast<std::uint8_t>(rest);
    return at;
}

// Marks in `ends` (n bits, 64 to a word) the pixels whose next pixel has
// another value, and the last pixel. Comparing whole groups of pixels
// avoids a branch per pixel, which a photograph makes unpredictable.
void markRunEnds(const std::uint32_t* values, std::size_t n, std::uint64_t* ends) {
    const std::size_t words = (n + 63) / 64;
    std::fill_n(ends, words, 0);
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 < n; i += 4) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i + 1));
        const auto same =
            static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(here, next))));
        ends[i / 64] |= std::uint64_t{~same & 0xFu} << (i % 64);
    }
#endif
    for (; i + 1 < n; ++i)
        ends[i / 64] |= std::uint64_t{values[i] != values[i + 1]} << (i % 64);
    ends[(n - 1) / 64] |= std::uint64_t{1} << ((n - 1) % 64);
}

// Calls run(start, length) for each run marked in `ends`, in pixel order.
template <typename Run> void forEachRun(const std::uint64_t* ends, std::size_t n, Run run) {
    std::size_t start = 0;
    for (std::size_t w = 0; w < (n + 63) / 64; ++w) {
        for (std::uint64_t bits = ends[w]; bits != 0; bits &= bits - 1) {
            const std::size_t end = w * 64 + static_cast<std::size_t>(std::countr_zero(bits)) + 1;
            run(start, end - start);
            start = end;
        }
    }
}

// Writes n values as compressed pixels, choosing the pixel size once.
std::uint8_t* writeValues(const std::uint32_t* values, std::size_t n, const CPixel& cpixel,
                          std::uint8_t* out) {
    if (cpixel.byteCount == 3 && !cpixel.bigEndian) {
        for (std::size_t i = 0; i < n; ++i, out += 3) {
            const std::uint32_t v = values[i] >> cpixel.shift;
            out[0] = static_cast<std::uint8_t>(v);
            out[1] = static_cast<std::uint8_t>(v >> 8);
            out[2] = static_cast<std::uint8_t>(v >> 16);
        }
        return out;
    }
    for (std::size_t i = 0; i < n; ++i)
        out = cpixel.write(values[i], out);
    return out;
}

// The sub-encodings a tile may take besides solid.
enum class Form { raw, packed, plainRuns, paletteRuns };

// What one pass over a tile's runs tells about its size in each form.
struct TileSurvey {
    std::size_t runs = 0;
    std::size_t plainTotal = 0;   // run-length bytes of the plain run-length form
    std::size_t paletteTotal = 0; // index and run-length bytes of the palette run-length form
    bool overflowed = false;      // more colours than a palette holds
};

// Bits per index of the packed palette form for `colours` colours.
std::size_t packedBits(std::size_t colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : 4;
}

// Bytes per row of the packed palette form.
std::size_t packedRowBytes(int width, std::size_t bits) {
    return (static_cast<std::size_t>(width) * bits + 7) / 8;
}

// The form that takes the fewest bytes, raw when none is smaller; `b` is the
// size of one compressed pixel.
Form smallestForm(const TileSurvey& survey, std::size_t colours, int width, int height, std::size_t b) {
    Form form = Form::raw;
    std::size_t smallest = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * b;
    if (!survey.overflowed && colours <= 16) {
        const std::size_t packed =
            colours * b + static_cast<std::size_t>(height) * packedRowBytes(width, packedBits(colours));
        if (packed < smallest) form = Form::packed, smallest = packed;
    }
    if (const std::size_t plain = survey.runs * b + survey.plainTotal; plain < smallest) {
        form = Form::plainRuns, smallest = plain;
    }
    if (!survey.overflowed) {
        if (const std::size_t paletted = colours * b + survey.paletteTotal; paletted < smallest) {
            form = Form::paletteRuns, smallest = paletted;
        }
    }
    return form;
}

// The palette indices of a tile packed `bits` to a pixel, each row starting
// on a byte.
std::uint8_t* writePackedIndices(const std::uint8_t* indices, int width, int height, std::size_t bits,
                                 std::uint8_t* out) {
    const std::size_t packedRow = packedRowBytes(width, bits);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* index = indices + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        std::memset(out, 0, packedRow);
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            const std::size_t bit = x * bits;
            out[bit / 8] |= static_cast<std::uint8_t>(index[x] << (8 - bits - bit % 8));
        }
        out += packedRow;
    }
    return out;
}

} // namespace

int ZRLEEncoder::Palette::index(std::uint32_t value) {
    // The top byte of the value times the 32-bit golden ratio.
    std::size_t slot = static_cast<std::uint32_t>(value * 0x9E3779B1u) >> 24;
    while (slots[slot] != 0) {
        if (keys[slot] == value) return slots[slot] - 1;
        slot = (slot + 1) % slots.size();
    }
    if (count == largest) return -1;
    keys[slot] = value;
    colours[static_cast<std::size_t>(count)] = value;
    slots[slot] = static_cast<std::uint8_t>(++count);
    return count - 1;
}

std::size_t ZRLEEncoder::writeTile(int width, int height, const CPixel& cpixel, std::size_t at) {
    const auto n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::uint32_t* values = values_.data();
    std::uint8_t* indices = indices_.data();

    // One pass over the runs sizes every candidate and fills the palette.
    palette_.clear();
    TileSurvey survey;
    std::uint64_t* const ends = runEnds_.data();
    markRunEnds(values, n, ends);
    forEachRun(ends, n, [&](std::size_t i, std::size_t length) {
        ++survey.runs;
        survey.plainTotal += (length - 1) / 255 + 1;
        survey.paletteTotal += length == 1 ? 1 : (length - 1) / 255 + 2;
        if (!survey.overflowed) {
            const int index = palette_.index(values[i]);
            if (index < 0) {
                survey.overflowed = true;
            } else {
                std::memset(indices + i, index, length);
            }
        }
    });

    std::uint8_t* const start = row_.data() + at;
    std::uint8_t* out = start;
    const auto colours = static_cast<std::size_t>(palette_.count);
    auto writePalette = [&] {
        for (std::size_t c = 0; c < colours; ++c)
            out = cpixel.write(palette_.colours[c], out);
    };

    if (!survey.overflowed && colours == 1) {
        *out++ = solidTile;
        out = cpixel.write(values[0], out);
        return static_cast<std::size_t>(out - start);
    }

    switch (smallestForm(survey, colours, width, height, static_cast<std::size_t>(cpixel.byteCount))) {
    case Form::raw:
        *out++ = rawTile;
        out = writeValues(values, n, cpixel, out);
        break;
    case Form::packed:
        *out++ = static_cast<std::uint8_t>(colours);
        writePalette();
        out = writePackedIndices(indices, width, height, packedBits(colours), out);
        break;
    case Form::plainRuns:
        *out++ = plainRunLength;
        forEachRun(ends, n, [&](std::size_t i, std::size_t length) {
            out = cpixel.write(values[i], out);
            out = writeRunLength(length, out);
        });
        break;
    case Form::paletteRuns:
        *out++ = static_cast<std::uint8_t>(plainRunLength + colours);
        writePalette();
        forEachRun(ends, n, [&](std::size_t i, std::size_t length) {
            if (length == 1) {
                *out++ = indices[i];
            } else {
                *out++ = static_cast<std::uint8_t>(indices[i] | 128);
                out = writeRunLength(length, out);
            }
        });
        break;
    }
    return static_cast<std::size_t>(out - start);
}

} // namespace quenmire::rfb
