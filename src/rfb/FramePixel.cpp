#include "rfb/FramePixel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenmire::rfb::FramePixel {

void copyColours(const std::uint8_t* from, std::size_t count, std::uint8_t* to) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Whole screens go through here at every capture and every update, at
    // the pace of memory: sixteen pixels an iteration keep the loads and
    // stores back to back.
    const __m128i keep = _mm_set1_epi32(static_cast<int>(colourBits));
    for (; i + 16 <= count; i += 16) {
        const auto* in = reinterpret_cast<const __m128i*>(from + i * size);
        auto* out = reinterpret_cast<__m128i*>(to + i * size);
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2);
        const __m128i d = _mm_loadu_si128(in + 3);
        _mm_storeu_si128(out, _mm_and_si128(a, keep));
        _mm_storeu_si128(out + 1, _mm_and_si128(b, keep));
        _mm_storeu_si128(out + 2, _mm_and_si128(c, keep));
        _mm_storeu_si128(out + 3, _mm_and_si128(d, keep));
    }
#endif
    for (; i < count; ++i)
        write(read(from + i * size) & colourBits, to + i * size);
}

} // namespace quenmire::rfb::FramePixel
