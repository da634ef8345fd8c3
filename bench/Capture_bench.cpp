// Capturing a changed 1920 × 1080 screen from an Xvfb that the benchmark
// starts itself: the time to read and convert the whole screen, and a
// 600 × 400 changed area of it (while the rest stays), beside a memcpy of
// one frame in the same run. A test client draws each change (not timed)
// before the capture reads it. Reported: each time in milliseconds and the
// ratios whole/memcpy and area/whole.

#include "ScreenPainter.h"
#include "XvfbDisplay.h"

#include "x11/X11ScreenCapture.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace quenmire::x11;
using namespace quenmire::rfb;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void captureBesideMemcpy(benchmark::State& state) {
    const bool sharedMemory = state.range(0) != 0;
    LinuxTests::XvfbDisplay xvfb(
        {.width = width, .height = height, .depth = 24, .sharedMemory = sharedMemory});
    LinuxTests::ScreenPainter painter(xvfb);
    auto capture = X11ScreenCapture::open(xvfb.name(), xvfb.authority());
    capture->latestFrame();

    std::vector<std::uint8_t> from(FrameBuffer::byteCount(width, height), 1);
    std::vector<std::uint8_t> to(from.size(), 2);
    double whole = 0, area = 0, copy = 0, trip = 0;
    std::uint32_t colour = 0x102030;
    for (auto _ : state) {
        painter.fill(0, 0, width, height, colour += 0x010101);
        auto start = Clock::now();
        benchmark::DoNotOptimize(capture->latestFrame());
        const double wholeSeconds = secondsSince(start);
        whole += wholeSeconds;

        // A screen where only the area changes: the first capture after the
        // whole change brings reused storage up to date everywhere, so the
        // second one is the steady state.
        painter.fill(700, 300, 600, 400, colour += 0x010101);
        benchmark::DoNotOptimize(capture->latestFrame());
        painter.fill(700, 300, 600, 400, colour += 0x010101);
        start = Clock::now();
        benchmark::DoNotOptimize(capture->latestFrame());
        area += secondsSince(start);

        // One bare round trip to the server, for the latency in the above.
        start = Clock::now();
        capture->connection()->use([](Display* display) { XSync(display, False); });
        trip += secondsSince(start);

        start = Clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
        copy += secondsSince(start);
        from[static_cast<std::size_t>(colour) % from.size()] ^= 1;
        state.SetIterationTime(wholeSeconds);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["whole_ms"] = whole / n * 1000;
    state.counters["area_ms"] = area / n * 1000;
    state.counters["memcpy_ms"] = copy / n * 1000;
    state.counters["round_trip_ms"] = trip / n * 1000;
    state.counters["whole_over_memcpy"] = whole / copy;
    state.counters["area_over_whole"] = area / whole;
    state.SetLabel(capture->usesSharedMemory() ? "MIT-SHM" : "XGetImage");
}

BENCHMARK(captureBesideMemcpy)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
