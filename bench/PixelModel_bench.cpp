// The per-pixel cost of turning a 1920 × 1080 frame into a viewer's pixel
// format, and of the byte-wise change test that a polled source makes on
// every look, each beside a plain memcpy / memcmp of the same frame.

#include "rfb/FrameBuffer.h"
#include "rfb/FramePixel.h"
#include "rfb/PixelFormat.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace quenmire::rfb;

using quenmire::rfb::FrameBuffer;
using quenmire::rfb::PixelFormat;

namespace {

// All benchmarks here work on the same generated frame. appendFrame converts it pixel by pixel and
// is shared by three target formats of different width and byte order, while the remaining ones
// copy or compare the frame's bytes whole. Each reports throughput in bytes of the source frame,
// which makes the figures comparable with one another.
constexpr int width = 1920;
constexpr int height = 1080;

FrameBuffer patterned() {
    FrameBuffer::Bytes bytes(FrameBuffer::byteCount(width, height));
    // The cast keeps the low eight bits: byte 1 becomes 7 and byte 37 becomes 259 - 256 = 3. The
    // first term alone repeats every 256 bytes; the second shifts the pattern by one every 4096,
    // so byte 4096 is 1 where byte 0 is 0.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    return FrameBuffer(width, height, std::move(bytes));
}

void appendFrame(benchmark::State& state, const PixelFormat& format) {
    const FrameBuffer frame = patterned();
    const auto& bytes = frame.bytes();
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        out.clear();
        // Room for the whole output, 1920 × 1080 × 2 = 4,147,200 bytes at 16 bits per pixel. As
        // clear keeps the capacity, only the first iteration allocates and no append has to grow
        // the vector.
        out.reserve(static_cast<std::size_t>(width) * height * (format.bitsPerPixel / 8));
        for (std::size_t i = 0; i < bytes.size(); i += FramePixel::size) {
            const std::uint32_t pixel = FramePixel::read(bytes.data() + i);
            format.append(FramePixel::red(pixel), FramePixel::green(pixel), FramePixel::blue(pixel), out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the bytes read, not those produced, so a narrower format does not look slower just
    // for writing less.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}

void BM_AppendStandard(benchmark::State& state) {
    appendFrame(state, PixelFormat::standard);
}

void BM_AppendRGB565BigEndian(benchmark::State& state) {
    // Red takes the top five bits, green the middle six and blue the low five: full red is 31 <<
    // 11 = 0xF800, sent as F8 then 00 because the high byte goes first.
    appendFrame(state, PixelFormat{.bitsPerPixel = 16,
                                   .depth = 16,
                                   .bigEndian = true,
                                   .trueColor = true,
                                   .redMax = 31,
                                   .greenMax = 63,
                                   .blueMax = 31,
                                   .redShift = 11,
                                   .greenShift = 5,
                                   .blueShift = 0});
}

void BM_AppendBGR233(benchmark::State& state) {
    // One byte per pixel, with red in bits 0 to 2, green in bits 3 to 5 and blue in the top two:
    // full blue is 3 << 6 = 0xC0. Byte order makes no difference at this width.
    appendFrame(state, PixelFormat{.bitsPerPixel = 8,
                                   .depth = 8,
                                   .bigEndian = false,
                                   .trueColor = true,
                                   .redMax = 7,
                                   .greenMax = 7,
                                   .blueMax = 3,
                                   .redShift = 0,
                                   .greenShift = 3,
                                   .blueShift = 6});
}

void BM_MemcpyFrame(benchmark::State& state) {
    const FrameBuffer frame = patterned();
    // Allocated and filled before the loop, so the copy is not charged for first touching the
    // memory.
    std::vector<std::uint8_t> out(frame.bytes().size());
    for (auto _ : state) {
        std::memcpy(out.data(), frame.bytes().data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(frame.bytes().size()));
}

void BM_CompareEqualFrames(benchmark::State& state) {
    const FrameBuffer a = patterned();
    const FrameBuffer b(width, height, a.bytes()); // equal bytes, separate storage
    // Equal frames are the costly case, since no difference lets the comparison stop early.
    for (auto _ : state)
        benchmark::DoNotOptimize(a == b);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(a.bytes().size()));
}

void BM_MemcmpFrames(benchmark::State& state) {
    const FrameBuffer a = patterned();
    // A copy of its own, so that memcmp reads two separate blocks of memory as the frame
    // comparison does.
    const FrameBuffer::Bytes b = a.bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memcmp(a.bytes().data(), b.data(), b.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(b.size()));
}

} // namespace

BENCHMARK(BM_AppendStandard);
BENCHMARK(BM_AppendRGB565BigEndian);
BENCHMARK(BM_AppendBGR233);
BENCHMARK(BM_MemcpyFrame);
BENCHMARK(BM_CompareEqualFrames);
BENCHMARK(BM_MemcmpFrames);

BENCHMARK_MAIN();
