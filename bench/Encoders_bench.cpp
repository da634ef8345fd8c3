// Change detection and the encoders on a 1920 × 1080 frame, each beside the
// plain operation it is held against, measured in the same run: a memcmp of
// two equal frames, a memcpy of one frame, and a level-1 deflate of the raw
// frame. After the runs a table gives each figure, its ratio to its
// baseline and the ratio it should stay within.
//
// Ratios are taken between the fastest of several repetitions, on CPU time,
// so that a busy machine disturbs them less.

#include "DesktopPictures.h"

#include "rfb/ChangeDetection.h"
#include "rfb/ChangedAreas.h"
#include "rfb/FrameBuffer.h"
#include "rfb/HextileEncoder.h"
#include "rfb/PixelFormat.h"
#include "rfb/VerticalScroll.h"
#include "rfb/ZRLEEncoder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace quenmire::rfb;

using quenmire::rfb::appendHextileRect;
using quenmire::rfb::changedColumnRange;
using quenmire::rfb::ChangeFinder;
using quenmire::rfb::detectVerticalScroll;
using quenmire::rfb::dirtyRectangles;
using quenmire::rfb::FrameBuffer;
using quenmire::rfb::PixelFormat;
using quenmire::rfb::Rect;
using quenmire::rfb::ZRLEEncoder;

namespace {

using DesktopPictures::height;
using DesktopPictures::Text;
using DesktopPictures::width;

constexpr int tile = 64;

// A copy of `frame` in storage of its own.
FrameBuffer copyOf(const FrameBuffer& frame) {
    return FrameBuffer(frame.width(), frame.height(), frame.bytes());
}

// `frame` with one pixel changed in `count` tiles spread over the frame.
FrameBuffer withTilesChanged(const FrameBuffer& frame, int count) {
    FrameBuffer::Bytes bytes = frame.bytes();
    const int columns = (width + tile - 1) / tile;
    const int rows = (height + tile - 1) / tile;
    for (int i = 0; i < count; ++i) {
        const int t = (i * 97 + 13) % (columns * rows);
        const int x = (t % columns) * tile + tile / 2, y = (t / columns) * tile + tile / 2;
        bytes[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4] ^= 0x40;
    }
    return FrameBuffer(width, height, std::move(bytes));
}

// `frame` with `square` painted over.
FrameBuffer withSquareChanged(const FrameBuffer& frame, const Rect& square) {
    FrameBuffer::Bytes bytes = frame.bytes();
    for (int y = square.y; y < square.y + square.height; ++y) {
        for (int x = square.x; x < square.x + square.width; ++x)
            bytes[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4 + 1] ^= 0x5A;
    }
    return FrameBuffer(width, height, std::move(bytes));
}

// Every byte of the frame random, as a video or the benchmark's noise shows.
FrameBuffer noiseFrame(std::uint64_t seed) {
    FrameBuffer::Bytes bytes(FrameBuffer::byteCount(width, height));
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        std::memcpy(bytes.data() + i, &seed, 8);
    }
    return FrameBuffer(width, height, std::move(bytes));
}

// The desktop as the targets take it, and two variants for information.
enum class Picture { desktop, dotText, noPhotograph };

const FrameBuffer& desktopFrame(Picture picture = Picture::desktop) {
    static const FrameBuffer desktop = DesktopPictures::desktop(Text::font);
    static const FrameBuffer dotText = DesktopPictures::desktop(Text::dots);
    static const FrameBuffer noPhotograph = DesktopPictures::desktop(Text::font, false);
    switch (picture) {
    case Picture::dotText:
        return dotText;
    case Picture::noPhotograph:
        return noPhotograph;
    default:
        return desktop;
    }
}

const FrameBuffer& desktopCopy() {
    static const FrameBuffer frame = copyOf(desktopFrame());
    return frame;
}

void setBytes(benchmark::State& state, std::size_t bytesPerIteration) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytesPerIteration));
}

// Baselines.

void Memcmp(benchmark::State& state) {
    const FrameBuffer& a = desktopFrame();
    const FrameBuffer& b = desktopCopy();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memcmp(a.bytes().data(), b.bytes().data(), a.bytes().size()));
    setBytes(state, a.bytes().size());
}

void Memcpy(benchmark::State& state) {
    const FrameBuffer& a = desktopFrame();
    std::vector<std::uint8_t> out(a.bytes().size());
    for (auto _ : state) {
        std::memcpy(out.data(), a.bytes().data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, a.bytes().size());
}

// One deflate stream at level 1 for the run, each frame ended by a sync
// flush: the way the ZRLE encoder uses its stream.
void DeflateOf(benchmark::State& state, Picture picture) {
    const FrameBuffer& a = desktopFrame(picture);
    z_stream stream{};
    deflateInit(&stream, 1);
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(a.bytes().size())) + 64);
    std::size_t produced = 0;
    for (auto _ : state) {
        stream.next_in = const_cast<Bytef*>(a.bytes().data());
        stream.avail_in = static_cast<uInt>(a.bytes().size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_SYNC_FLUSH);
        produced = out.size() - stream.avail_out;
        benchmark::DoNotOptimize(out.data());
    }
    deflateEnd(&stream);
    state.counters["out bytes"] = static_cast<double>(produced);
    setBytes(state, a.bytes().size());
}

// Change detection.

void DirtyRectanglesEqual(benchmark::State& state) {
    const FrameBuffer& a = desktopFrame();
    const FrameBuffer& b = desktopCopy();
    for (auto _ : state)
        benchmark::DoNotOptimize(dirtyRectangles(a, b, tile));
    setBytes(state, a.bytes().size());
}

void ChangedColumnRangeEqual(benchmark::State& state) {
    const FrameBuffer& a = desktopFrame();
    const FrameBuffer& b = desktopCopy();
    for (auto _ : state)
        benchmark::DoNotOptimize(changedColumnRange(a, b));
    setBytes(state, a.bytes().size());
}

void DirtyRectangles1Percent(benchmark::State& state) {
    const FrameBuffer& a = desktopFrame();
    const int tiles = ((width + tile - 1) / tile) * ((height + tile - 1) / tile);
    const FrameBuffer b = withTilesChanged(a, tiles / 100);
    std::size_t found = 0;
    for (auto _ : state) {
        const auto rects = dirtyRectangles(a, b, tile);
        found = rects.size();
        benchmark::DoNotOptimize(rects.data());
    }
    state.counters["rectangles"] = static_cast<double>(found);
    setBytes(state, a.bytes().size());
}

// What the composition does for a viewer with CopyRect: the changed
// columns, then the scroll within them.
void VerticalScrollDetection(benchmark::State& state) {
    static const DesktopPictures::Scrolled frames = DesktopPictures::scrolledText();
    int dy = 0;
    for (auto _ : state) {
        const auto columns = changedColumnRange(frames.before, frames.after);
        const auto scroll =
            columns ? detectVerticalScroll(frames.before, frames.after, *columns) : std::nullopt;
        dy = scroll ? scroll->dy : 0;
        benchmark::DoNotOptimize(scroll);
    }
    if (dy != DesktopPictures::scrolledBy) state.SkipWithError("the scroll was not found");
    setBytes(state, frames.before.bytes().size());
}

// What the composition does for a viewer with CopyRect after a small change
// (a 48-pixel square, as a blinking cursor or a clock): the whole frames
// compared, or only the area the capture reported as damaged.
const Rect smallChange{1000, 500, 48, 48};

void ChangedAreasSmallChangeOf(benchmark::State& state, bool hinted) {
    const FrameBuffer& a = desktopFrame();
    static const FrameBuffer b = withSquareChanged(a, smallChange);
    const std::optional<std::vector<Rect>> damage =
        hinted ? std::optional<std::vector<Rect>>(std::vector<Rect>{smallChange}) : std::nullopt;
    ChangeFinder finder;
    std::size_t found = 0;
    for (auto _ : state) {
        const auto changes = finder.find(a, b, tile, true, damage);
        found = changes.rectangles.size();
        benchmark::DoNotOptimize(changes.rectangles.data());
    }
    if (found == 0) state.SkipWithError("the change was not found");
    setBytes(state, a.bytes().size());
}

void ChangedAreasSmallChange(benchmark::State& state) {
    ChangedAreasSmallChangeOf(state, false);
}
void ChangedAreasSmallChangeHinted(benchmark::State& state) {
    ChangedAreasSmallChangeOf(state, true);
}

// Two frames of noise: no scroll to find, and it must be found cheaply.
void VerticalScrollDetectionNoise(benchmark::State& state) {
    static const FrameBuffer before = noiseFrame(1);
    static const FrameBuffer after = noiseFrame(2);
    const quenmire::rfb::ColumnRange columns{0, width};
    for (auto _ : state)
        benchmark::DoNotOptimize(detectVerticalScroll(before, after, columns));
    setBytes(state, before.bytes().size());
}

// Encoders.

void HextileOf(benchmark::State& state, Picture picture) {
    const FrameBuffer& a = desktopFrame(picture);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        out.clear();
        appendHextileRect(a.bytes(), width, Rect{0, 0, width, height}, PixelFormat::standard, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out bytes"] = static_cast<double>(out.size());
    setBytes(state, a.bytes().size());
}

// One encoder for the run, as on one connection; whole-frame rectangles.
void ZRLEOf(benchmark::State& state, Picture picture) {
    const FrameBuffer& a = desktopFrame(picture);
    const auto encoder = ZRLEEncoder::make();
    if (!encoder) {
        state.SkipWithError("zlib could not make a deflate stream");
        return;
    }
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        out.clear();
        encoder->appendRect(a.bytes(), width, Rect{0, 0, width, height}, PixelFormat::standard, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out bytes"] = static_cast<double>(out.size());
    setBytes(state, a.bytes().size());
}

void Hextile(benchmark::State& state) {
    HextileOf(state, Picture::desktop);
}
void HextileNoise(benchmark::State& state) {
    static const FrameBuffer a = noiseFrame(3);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        out.clear();
        appendHextileRect(a.bytes(), width, Rect{0, 0, width, height}, PixelFormat::standard, out);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, a.bytes().size());
}
void HextileDots(benchmark::State& state) {
    HextileOf(state, Picture::dotText);
}
void Deflate(benchmark::State& state) {
    DeflateOf(state, Picture::desktop);
}
void DeflateDots(benchmark::State& state) {
    DeflateOf(state, Picture::dotText);
}
void ZRLE(benchmark::State& state) {
    ZRLEOf(state, Picture::desktop);
}
void ZRLEDots(benchmark::State& state) {
    ZRLEOf(state, Picture::dotText);
}
void DeflateNoPhotograph(benchmark::State& state) {
    DeflateOf(state, Picture::noPhotograph);
}
void ZRLENoPhotograph(benchmark::State& state) {
    ZRLEOf(state, Picture::noPhotograph);
}

// Each measured figure, its baseline and the most it may take of it.
struct Target {
    const char* figure;
    const char* baseline;
    double ratio;
};

constexpr Target targets[] = {
    {"DirtyRectanglesEqual", "Memcmp", 1.5},
    {"ChangedColumnRangeEqual", "Memcmp", 1.5},
    {"DirtyRectangles1Percent", "Memcmp", 1.5},
    {"VerticalScrollDetection", "Memcmp", 4.0},
    {"VerticalScrollDetectionNoise", "Memcmp", 0.2},
    {"ChangedAreasSmallChange", "Memcmp", 2.0},
    // The damage leaves the tiles to compare small; the scroll is still
    // looked for over the whole height of the changed columns.
    {"ChangedAreasSmallChangeHinted", "Memcmp", 0.5},
    {"Hextile", "Memcpy", 12.0},
    {"ZRLE", "Deflate", 0.5},
    // For information, no target: text of random dots, the desktop without
    // its photograph, and noise.
    {"HextileDots", "Memcpy", 0},
    {"ZRLEDots", "DeflateDots", 0},
    {"ZRLENoPhotograph", "DeflateNoPhotograph", 0},
    {"HextileNoise", "Memcpy", 0},
};

// Prints as the console does, and keeps the fastest repetition's CPU time
// of each benchmark for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            auto [it, added] = fastest_.try_emplace(run.run_name.function_name, seconds);
            if (!added) it->second = std::min(it->second, seconds);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        std::printf("\n%-26s %10s %-12s %10s %8s %8s\n", "figure", "ms", "baseline", "ms", "ratio", "target");
        for (const Target& target : targets) {
            const auto figure = fastest_.find(target.figure);
            const auto baseline = fastest_.find(target.baseline);
            if (figure == fastest_.end() || baseline == fastest_.end()) continue;
            const double ratio = figure->second / baseline->second;
            std::printf("%-26s %10.3f %-12s %10.3f %8.2f", target.figure, figure->second * 1e3,
                        target.baseline, baseline->second * 1e3, ratio);
            if (target.ratio > 0)
                std::printf(" %7s%.1f%s", "<=", target.ratio, ratio <= target.ratio ? "" : "  MISSED");
            std::printf("\n");
        }
    }

  private:
    std::map<std::string, double> fastest_;
};

} // namespace

BENCHMARK(Memcmp)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(DirtyRectanglesEqual)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(ChangedColumnRangeEqual)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(DirtyRectangles1Percent)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(VerticalScrollDetection)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(VerticalScrollDetectionNoise)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(ChangedAreasSmallChange)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(ChangedAreasSmallChangeHinted)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(Hextile)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(HextileNoise)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(Deflate)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(ZRLE)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(HextileDots)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(DeflateDots)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(ZRLEDots)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(DeflateNoPhotograph)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(ZRLENoPhotograph)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
