/*
 * Hashes each row of a frame within a range of columns. Rows turns the frame and the columns into
 * byte positions, chainWords mixes whole words into the four chains, and finish folds the chains
 * and the leftover bytes into one number. The AVX2 path replaces only the bulk of the word mixing
 * and leaves rows short of a group of eight to the portable path. Both paths must give equal
 * hashes, so a change to the arithmetic belongs in both.
 */
#include "rfb/RowHashes.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quenmire::rfb {

namespace {

constexpr std::uint64_t offsetBasis = 0xcbf29ce484222325;
constexpr std::uint64_t prime = 0x100000001b3;
// Also the number of 64-bit lanes in a 256-bit vector; the AVX2 path stores one vector straight
// into a Chains and relies on the two being equal.
constexpr std::size_t chains = 4;
using Chains = std::array<std::uint64_t, chains>;

std::uint64_t littleEndian64(const std::uint8_t* bytes) {
    std::uint64_t word;
    // Copied rather than read through a cast pointer, since a row's range may start at a multiple
    // of four that is not one of eight.
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Where the hashed bytes of the rows lie.
struct Rows {
    // Points into the frame's own bytes, so the frame must outlive this. A lower bound of 3 and a
    // width of 7 start at byte 12 and span 28 bytes: 3 whole words and 4 bytes over.
    const std::uint8_t* first;
    std::size_t stride;
    std::size_t bytes;
    std::size_t height;

    Rows(const FrameBuffer& frame, ColumnRange columns)
        : first(frame.bytes().data() + static_cast<std::size_t>(columns.lowerBound) * 4),
          stride(static_cast<std::size_t>(frame.width()) * 4),
          bytes(static_cast<std::size_t>(columns.width()) * 4),
          height(static_cast<std::size_t>(frame.height())) {}

    const std::uint8_t* row(std::size_t y) const { return first + y * stride; }
    std::size_t words() const { return bytes / 8; }
};

// Words `begin` ..< `end` of `row` into the chains, word i into chain i mod 4.
void chainWords(Chains& h, const std::uint8_t* row, std::size_t begin, std::size_t end) {
    for (std::size_t w = begin; w < end; ++w)
        h[w % chains] = (h[w % chains] ^ littleEndian64(row + w * 8)) * prime;
}

// The row's hash from its chains and the bytes after its last whole word.
std::uint64_t finish(const Chains& h, const Rows& rows, const std::uint8_t* row) {
    std::uint64_t hash = offsetBasis;
    for (const std::uint64_t chain : h)
        hash = (hash ^ chain) * prime;
    // Pixels are four bytes, so this runs over either nothing or the one last pixel of an odd
    // width.
    for (std::size_t i = rows.words() * 8; i < rows.bytes; ++i)
        hash = (hash ^ row[i]) * prime;
    return hash;
}

void hashRowsPortable(const Rows& rows, std::size_t begin, std::uint64_t* hashes) {
    for (std::size_t y = begin; y < rows.height; ++y) {
        Chains h;
        h.fill(offsetBasis);
        chainWords(h, rows.row(y), 0, rows.words());
        hashes[y] = finish(h, rows, rows.row(y));
    }
}

#if defined(__x86_64__)

// FNV-1a's multiplication by 2^40 + 0x1B3 in each 64-bit lane, from the
// 32 × 32-bit products that the vector unit has.
__attribute__((target("avx2"))) __m256i timesPrime(__m256i x) {
    // The multiply takes only the low 32 bits of each lane, so the high half is shifted down,
    // multiplied and shifted back. What passes bit 63 is dropped, as in the scalar product: x =
    // 2^32 leaves 0x1B3 * 2^32, and its 2^72 part vanishes.
    const __m256i low = _mm256_set1_epi64x(0x1B3);
    const __m256i lowHalf = _mm256_mul_epu32(x, low);
    const __m256i highHalf = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), low);
    return _mm256_add_epi64(_mm256_add_epi64(lowHalf, _mm256_slli_epi64(highHalf, 32)),
                            _mm256_slli_epi64(x, 40));
}

// Eight rows at a time, each row's four chains in one vector: the rows'
// chains are independent, so each multiplication's wait is spent on the
// other rows'.
__attribute__((target("avx2"))) void hashRowsAvx2(const Rows& rows, std::uint64_t* hashes) {
    constexpr std::size_t together = 8;
    // With 11 words there are 2 blocks, and chainWords takes words 8 to 10. Its start is a
    // multiple of four, so word 8 goes on in chain 0.
    const std::size_t blocks = rows.words() / chains;
    std::size_t y = 0;
    for (; y + together <= rows.height; y += together) {
        std::array<const std::uint8_t*, together> r;
        for (std::size_t i = 0; i < together; ++i)
            r[i] = rows.row(y + i);
        __m256i h[together];
        for (__m256i& chain : h)
            chain = _mm256_set1_epi64x(static_cast<long long>(offsetBasis));
        for (std::size_t b = 0; b < blocks; ++b) {
            for (std::size_t i = 0; i < together; ++i) {
                const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[i] + b * 32));
                h[i] = timesPrime(_mm256_xor_si256(h[i], words));
            }
        }
        for (std::size_t i = 0; i < together; ++i) {
            Chains lanes;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.data()), h[i]);
            chainWords(lanes, r[i], blocks * chains, rows.words());
            hashes[y + i] = finish(lanes, rows, r[i]);
        }
    }
    // Of 1083 rows, 1080 are done above and the last 3 here.
    hashRowsPortable(rows, y, hashes);
}

#endif

} // namespace

namespace RowHashes {

std::vector<std::uint64_t> of(const FrameBuffer& frame, ColumnRange columns) {
    const Rows rows(frame, columns);
    std::vector<std::uint64_t> hashes(rows.height);
#if defined(__x86_64__)
    // Asked at run time, because hashRowsAvx2 is compiled for AVX2 whatever the rest of the build
    // targets, and would fault on a processor without it.
    if (__builtin_cpu_supports("avx2")) {
        hashRowsAvx2(rows, hashes.data());
        return hashes;
    }
#endif
    hashRowsPortable(rows, 0, hashes.data());
    return hashes;
}

std::vector<std::uint64_t> portable(const FrameBuffer& frame, ColumnRange columns) {
    const Rows rows(frame, columns);
    std::vector<std::uint64_t> hashes(rows.height);
    hashRowsPortable(rows, 0, hashes.data());
    return hashes;
}

} // namespace RowHashes

} // namespace quenmire::rfb
