// A whole session against the scrolling synthetic source at 1920 × 1080,
// served in turn over an in-memory stream: the viewer lists Hextile (and
// CopyRect, or not) and asks for a fixed number of incremental updates, and
// the source's clock moves just over 1/30 s after each update, so that every request
// finds the window scrolled by about 4 rows. Each update's CPU time covers
// the session's work: the dirty tiles, the scroll detection and the
// encoding; the source's drawing and change test are left out. Reported per
// update: CPU time and bytes written, beside a memcmp of one frame.

#include "rfb/RFBError.h"
#include "rfb/RFBServerConnection.h"
#include "rfb/ScrollingSyntheticSource.h"
#include "support/SerialQueue.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

using namespace quenmire::support;
using namespace quenmire::rfb;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int framesPerSession = 120;
// A little over the source's 1/30 s cache, so that every look draws anew
// whatever the rounding of the clock's sums: about 4 rows of scroll.
constexpr double lookStep = 1.0 / 30 + 0.001;

// The viewer: a handshake with security None, SetEncodings, then the
// requests; writes after ServerInit are counted as updates.
class RequestingViewer final : public ByteStream {
  public:
    RequestingViewer(std::vector<std::uint8_t> script, std::function<void()> onUpdate)
        : script_(std::move(script)), onUpdate_(std::move(onUpdate)) {}

    std::vector<std::uint8_t> readExactly(std::size_t count) override {
        if (script_.size() - at_ < count) throw RFBError::connectionClosed();
        std::vector<std::uint8_t> bytes(script_.begin() + static_cast<std::ptrdiff_t>(at_),
                                        script_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
        at_ += count;
        return bytes;
    }

    void write(std::span<const std::uint8_t> bytes) override {
        if (++writes_ <= handshakeWrites) return;
        if (updates++ == 0) firstUpdateBytes = bytes.size();
        updateBytes += bytes.size();
        onUpdate_();
    }

    void close() override {}

    std::int64_t updates = 0;
    std::size_t updateBytes = 0;
    // The first update carries the whole frame.
    std::size_t firstUpdateBytes = 0;

  private:
    static constexpr int handshakeWrites = 4;
    std::vector<std::uint8_t> script_;
    std::size_t at_ = 0;
    int writes_ = 0;
    std::function<void()> onUpdate_;
};

std::vector<std::uint8_t> viewerScript(bool copyRect) {
    std::vector<std::uint8_t> script{'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n', 1, 1};
    std::vector<std::uint8_t> encodings{2, 0, 0, static_cast<std::uint8_t>(copyRect ? 2 : 1), 0, 0, 0, 5};
    if (copyRect) encodings.insert(encodings.end(), {0, 0, 0, 1});
    script.insert(script.end(), encodings.begin(), encodings.end());
    for (int frame = 0; frame < framesPerSession; ++frame) {
        const std::uint8_t request[] = {
            3, 1, 0, 0, 0, 0, width >> 8, width & 0xFF, height >> 8, height & 0xFF};
        script.insert(script.end(), std::begin(request), std::end(request));
    }
    return script;
}

void scrollingSession(benchmark::State& state) {
    const bool copyRect = state.range(0) != 0;
    const std::vector<std::uint8_t> script = viewerScript(copyRect);
    auto updateWaits = std::make_shared<quenmire::support::SerialQueue>("bench-update-waits");
    std::int64_t updates = 0;
    std::size_t bytes = 0;
    std::size_t firstBytes = 0;
    for (auto _ : state) {
        double now = 0;
        auto clock = [&now] { return now; };
        auto source = std::make_shared<ScrollingSyntheticSource>(
            "Bench", width, height, ScrollingSyntheticSource::Options{clock, updateWaits});
        // The source's look after each update: time moves on and the counter
        // with it, so that the next request is owed an update at once.
        // The look is the source's work, not the session's: it is left out
        // of the time.
        auto stream = std::make_shared<RequestingViewer>(script, [&] {
            state.PauseTiming();
            now += lookStep;
            source->latestFrame();
            state.ResumeTiming();
        });
        RFBServerConnection::Setup setup;
        setup.stream = stream;
        setup.source = source;
        setup.uptime = clock;
        setup.updateWaits = updateWaits;
        RFBServerConnection session(std::move(setup));
        try {
            session.run();
        } catch (const RFBError&) {
            // The viewer's script has ended.
        }
        updates += stream->updates;
        bytes += stream->updateBytes;
        firstBytes += stream->firstUpdateBytes;
    }
    state.counters["updates"] = benchmark::Counter(static_cast<double>(updates));
    state.counters["cpu_per_update"] = benchmark::Counter(
        static_cast<double>(updates), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_update"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(updates));
    const auto sessions = static_cast<double>(state.iterations());
    state.counters["bytes_per_incremental"] = benchmark::Counter(static_cast<double>(bytes - firstBytes) /
                                                                 (static_cast<double>(updates) - sessions));
}

void BM_ScrollingSession(benchmark::State& state) {
    scrollingSession(state);
}

void BM_MemcmpFrame(benchmark::State& state) {
    const FrameBuffer a = ScrollingSyntheticSource::drawing(width, height, 0);
    const FrameBuffer b(width, height, a.rgba());
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memcmp(a.rgba().data(), b.rgba().data(), a.rgba().size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(a.rgba().size()));
}

} // namespace

BENCHMARK(BM_ScrollingSession)->ArgName("copyRect")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcmpFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
