// Change detection and the encoders on a 1920 × 1080 frame, each beside the
// plain operation it is held against, measured in the same run: a memcmp of
// two equal frames, a memcpy of one frame, and a level-1 deflate of the raw
// frame. After the runs a table gives each figure, its ratio to its
// baseline and the ratio it should stay within.
//
// Ratios are taken between the fastest of several repetitions, on CPU time,
// so that a busy machine disturbs them less.

#include "rfb/ChangeDetection.h"
#include "rfb/FrameBuffer.h"
#include "rfb/HextileEncoder.h"
#include "rfb/PixelFormat.h"
#include "rfb/VerticalScroll.h"
#include "rfb/ZRLEEncoder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using RemoteFramebufferServer::appendHextileRect;
using RemoteFramebufferServer::changedColumnRange;
using RemoteFramebufferServer::detectVerticalScroll;
using RemoteFramebufferServer::dirtyRectangles;
using RemoteFramebufferServer::FrameBuffer;
using RemoteFramebufferServer::PixelFormat;
using RemoteFramebufferServer::Rect;
using RemoteFramebufferServer::ZRLEEncoder;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int tile = 64;

using Pixel = std::array<std::uint8_t, 4>;

// A picture drawn in place, then frozen into a frame.
class Canvas {
  public:
    Canvas() : bytes_(FrameBuffer::byteCount(width, height)) {}

    void set(int x, int y, Pixel pixel) { std::memcpy(at(x, y), pixel.data(), 4); }
    void fill(int x0, int y0, int w, int h, Pixel pixel) {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x)
                set(x, y, pixel);
        }
    }
    void copyRow(const FrameBuffer& from, int fromY, int toY) {
        std::memcpy(at(0, toY), from.rgba().data() + static_cast<std::size_t>(fromY) * width * 4,
                    static_cast<std::size_t>(width) * 4);
    }
    FrameBuffer frame() { return FrameBuffer(width, height, std::move(bytes_)); }

  private:
    std::uint8_t* at(int x, int y) {
        return bytes_.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    }

    FrameBuffer::Bytes bytes_;
};

constexpr Pixel page{0xFB, 0xFB, 0xF8, 0xFF};
constexpr Pixel ink{0x1E, 0x20, 0x26, 0xFF};
constexpr Pixel inkEdge{0x90, 0x92, 0x96, 0xFF};

// One pixel row of a line of text: 8-pixel glyph cells with dark strokes
// and grey anti-aliased edges, in lines 16 rows apart whose rows 3 to 12
// carry the glyphs.
void drawTextRow(Canvas& canvas, int x0, int x1, int y, int lineY, std::mt19937& random) {
    const int inLine = (y - lineY) % 16;
    for (int x = x0; x < x1; ++x)
        canvas.set(x, y, page);
    if (inLine < 3 || inLine > 12) return;
    for (int cell = x0; cell + 8 <= x1; cell += 8) {
        const std::uint32_t bits = random();
        if ((bits & 0x7) == 0) continue; // a space
        for (int i = 0; i < 6; ++i) {
            const std::uint32_t dot = bits >> (4 + 2 * i) & 3;
            if (dot != 0) canvas.set(cell + 1 + i, y, dot == 3 ? inkEdge : ink);
        }
    }
}

// A desktop: a flat background, a menu bar, a window of text with its
// title bar, a photograph, and a dock of flat icons.
FrameBuffer desktop() {
    std::mt19937 random(7);
    Canvas canvas;
    canvas.fill(0, 0, width, height, {0x3A, 0x6E, 0xA5, 0xFF});
    // Menu bar with a line of text.
    for (int y = 0; y < 24; ++y)
        drawTextRow(canvas, 0, width, y, 4, random);
    // A window: title bar, then text.
    canvas.fill(100, 80, 1200, 28, {0xE4, 0xE4, 0xE6, 0xFF});
    for (int b = 0; b < 3; ++b)
        canvas.fill(112 + 20 * b, 88, 12, 12, {static_cast<std::uint8_t>(0xE0 - 60 * b), 0x60, 0x50, 0xFF});
    for (int y = 108; y < 900; ++y)
        drawTextRow(canvas, 100, 1300, y, 108, random);
    // A photograph: smooth shading with sensor noise, so that neighbours
    // differ a little and most tiles hold many colours.
    for (int y = 150; y < 650; ++y) {
        for (int x = 1350; x < 1850; ++x) {
            const double u = (x - 1350) / 500.0, v = (y - 150) / 500.0;
            const int noise = static_cast<int>(random() % 7) - 3;
            auto channel = [&](double value) {
                return static_cast<std::uint8_t>(std::clamp(static_cast<int>(value) + noise, 0, 255));
            };
            canvas.set(x, y,
                       {channel(120 + 100 * std::sin(6 * u) * std::cos(3 * v)),
                        channel(140 + 80 * std::cos(5 * v + u)), channel(90 + 60 * std::sin(4 * (u + v))),
                        0xFF});
        }
    }
    // A dock of flat icons.
    canvas.fill(560, 1000, 800, 70, {0xD0, 0xD4, 0xDA, 0xFF});
    for (int i = 0; i < 12; ++i) {
        canvas.fill(575 + 65 * i, 1008, 54, 54,
                    {static_cast<std::uint8_t>(40 * i), static_cast<std::uint8_t>(255 - 20 * i), 0x80, 0xFF});
    }
    return canvas.frame();
}

// A full-screen page of text, and the same page scrolled up by 20 rows
// between a static top bar and bottom bar, new lines entering at the foot.
struct Scrolled {
    FrameBuffer before;
    FrameBuffer after;
};

Scrolled scrolledText() {
    constexpr int top = 30, bottom = 1050, dy = -20;
    std::mt19937 random(11);
    Canvas before;
    for (int y = 0; y < height; ++y)
        drawTextRow(before, 0, width, y, 0, random);
    const FrameBuffer first = before.frame();
    Canvas after;
    for (int y = 0; y < height; ++y) {
        const int from = y - dy;
        if (y < top || y >= bottom || from < bottom) {
            after.copyRow(first, y < top || y >= bottom ? y : from, y);
        } else {
            drawTextRow(after, 0, width, y, 0, random);
        }
    }
    return {first, after.frame()};
}

// A copy of `frame` in storage of its own.
FrameBuffer copyOf(const FrameBuffer& frame) {
    return FrameBuffer(frame.width(), frame.height(), frame.rgba());
}

// `frame` with one pixel changed in `count` tiles spread over the frame.
FrameBuffer withTilesChanged(const FrameBuffer& frame, int count) {
    FrameBuffer::Bytes bytes = frame.rgba();
    const int columns = (width + tile - 1) / tile;
    const int rows = (height + tile - 1) / tile;
    for (int i = 0; i < count; ++i) {
        const int t = (i * 97 + 13) % (columns * rows);
        const int x = (t % columns) * tile + tile / 2, y = (t / columns) * tile + tile / 2;
        bytes[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4] ^= 0x40;
    }
    return FrameBuffer(width, height, std::move(bytes));
}

const FrameBuffer& desktopFrame() {
    static const FrameBuffer frame = desktop();
    return frame;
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
        benchmark::DoNotOptimize(std::memcmp(a.rgba().data(), b.rgba().data(), a.rgba().size()));
    setBytes(state, a.rgba().size());
}

void Memcpy(benchmark::State& state) {
    const FrameBuffer& a = desktopFrame();
    std::vector<std::uint8_t> out(a.rgba().size());
    for (auto _ : state) {
        std::memcpy(out.data(), a.rgba().data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, a.rgba().size());
}

// One deflate stream at level 1 for the run, each frame ended by a sync
// flush: the way the ZRLE encoder uses its stream.
void Deflate(benchmark::State& state) {
    const FrameBuffer& a = desktopFrame();
    z_stream stream{};
    deflateInit(&stream, 1);
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(a.rgba().size())) + 64);
    std::size_t produced = 0;
    for (auto _ : state) {
        stream.next_in = const_cast<Bytef*>(a.rgba().data());
        stream.avail_in = static_cast<uInt>(a.rgba().size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_SYNC_FLUSH);
        produced = out.size() - stream.avail_out;
        benchmark::DoNotOptimize(out.data());
    }
    deflateEnd(&stream);
    state.counters["out bytes"] = static_cast<double>(produced);
    setBytes(state, a.rgba().size());
}

// Change detection.

void DirtyRectanglesEqual(benchmark::State& state) {
    const FrameBuffer& a = desktopFrame();
    const FrameBuffer& b = desktopCopy();
    for (auto _ : state)
        benchmark::DoNotOptimize(dirtyRectangles(a, b, tile));
    setBytes(state, a.rgba().size());
}

void ChangedColumnRangeEqual(benchmark::State& state) {
    const FrameBuffer& a = desktopFrame();
    const FrameBuffer& b = desktopCopy();
    for (auto _ : state)
        benchmark::DoNotOptimize(changedColumnRange(a, b));
    setBytes(state, a.rgba().size());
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
    setBytes(state, a.rgba().size());
}

// What the composition does for a viewer with CopyRect: the changed
// columns, then the scroll within them.
void VerticalScrollDetection(benchmark::State& state) {
    static const Scrolled frames = scrolledText();
    int dy = 0;
    for (auto _ : state) {
        const auto columns = changedColumnRange(frames.before, frames.after);
        const auto scroll =
            columns ? detectVerticalScroll(frames.before, frames.after, *columns) : std::nullopt;
        dy = scroll ? scroll->dy : 0;
        benchmark::DoNotOptimize(scroll);
    }
    if (dy != -20) state.SkipWithError("the scroll was not found");
    setBytes(state, frames.before.rgba().size());
}

// Encoders.

void Hextile(benchmark::State& state) {
    const FrameBuffer& a = desktopFrame();
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        out.clear();
        appendHextileRect(a.rgba(), width, Rect{0, 0, width, height}, PixelFormat::standard, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out bytes"] = static_cast<double>(out.size());
    setBytes(state, a.rgba().size());
}

// One encoder for the run, as on one connection; whole-frame rectangles.
void ZRLE(benchmark::State& state) {
    const FrameBuffer& a = desktopFrame();
    const auto encoder = ZRLEEncoder::make();
    if (!encoder) {
        state.SkipWithError("zlib could not make a deflate stream");
        return;
    }
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        out.clear();
        encoder->appendRect(a.rgba(), width, Rect{0, 0, width, height}, PixelFormat::standard, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out bytes"] = static_cast<double>(out.size());
    setBytes(state, a.rgba().size());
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
    {"Hextile", "Memcpy", 12.0},
    {"ZRLE", "Deflate", 0.5},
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
        std::printf("\n%-26s %10s %-10s %10s %8s %8s\n", "figure", "ms", "baseline", "ms", "ratio", "target");
        for (const Target& target : targets) {
            const auto figure = fastest_.find(target.figure);
            const auto baseline = fastest_.find(target.baseline);
            if (figure == fastest_.end() || baseline == fastest_.end()) continue;
            const double ratio = figure->second / baseline->second;
            std::printf("%-26s %10.3f %-10s %10.3f %8.2f %7s%.1f%s\n", target.figure, figure->second * 1e3,
                        target.baseline, baseline->second * 1e3, ratio, "<=", target.ratio,
                        ratio <= target.ratio ? "" : "  MISSED");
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
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(Hextile)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(Deflate)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(ZRLE)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
