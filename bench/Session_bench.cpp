// A whole session against the scrolling synthetic source at 1920 × 1080,
// served in turn over an in-memory stream: the viewer lists Hextile (and
// CopyRect, or not; and in the ZRLE case ZRLE too, which the session may
// send) and asks for a fixed number of incremental updates, and
// the source's clock moves just over 1/30 s after each update, so that every request
// finds the window scrolled by about 4 rows. Each update's CPU time covers
// the session's work: the dirty tiles, the scroll detection and the
// encoding; the source's drawing and change test are left out. Reported per
// update: CPU time and bytes written, beside a memcmp of one frame.
//
// Then the parts of a full-screen change (new noise over the whole frame,
// as the end-to-end noise workload draws it), each in the CPU time of the
// thread that does it and beside a memcpy of the same frame: finding the
// changes against the frame before with the whole frame damaged, Hextile of
// the whole frame into the update, and writing that update to a loopback
// TCP connection whose other end a thread of its own drains. The capture's
// part is capture_bench's (it needs an X server).

#include "TestPictures.h"

#include "rfb/ByteStream.h"
#include "rfb/ChangedAreas.h"
#include "rfb/FramebufferUpdate.h"
#include "rfb/HextileEncoder.h"
#include "rfb/RFBError.h"
#include "rfb/RFBServerConnection.h"
#include "rfb/SyntheticFramebufferSource.h"
#include "support/SerialQueue.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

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

std::vector<std::uint8_t> viewerScript(bool copyRect, bool zrle) {
    std::vector<std::uint8_t> script{'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n', 1, 1};
    std::vector<std::uint8_t> encodings{2, 0, 0,
                                        static_cast<std::uint8_t>(1 + (copyRect ? 1 : 0) + (zrle ? 1 : 0))};
    if (zrle) encodings.insert(encodings.end(), {0, 0, 0, 16});
    encodings.insert(encodings.end(), {0, 0, 0, 5});
    if (copyRect) encodings.insert(encodings.end(), {0, 0, 0, 1});
    script.insert(script.end(), encodings.begin(), encodings.end());
    for (int frame = 0; frame < framesPerSession; ++frame) {
        const std::uint8_t request[] = {
            3, 1, 0, 0, 0, 0, width >> 8, width & 0xFF, height >> 8, height & 0xFF};
        script.insert(script.end(), std::begin(request), std::end(request));
    }
    return script;
}

void scrollingSession(benchmark::State& state, bool zrle) {
    const bool copyRect = state.range(0) != 0;
    const std::vector<std::uint8_t> script = viewerScript(copyRect, zrle);
    auto updateWaits = std::make_shared<quenmire::support::SerialQueue>("bench-update-waits");
    std::int64_t updates = 0;
    std::size_t bytes = 0;
    std::size_t firstBytes = 0;
    for (auto _ : state) {
        double now = 0;
        auto clock = [&now] { return now; };
        auto source = std::make_shared<SyntheticFramebufferSource>(
            width, height, "Bench",
            SyntheticFramebufferSource::Options{clock, updateWaits,
                                                SyntheticFramebufferSource::Picture::scrollingWindow});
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
        setup.desktop.source = source;
        setup.uptime = clock;
        setup.updateWaits = updateWaits;
        setup.sendsZRLE = zrle;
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
    scrollingSession(state, false);
}

void BM_ScrollingSessionZRLE(benchmark::State& state) {
    scrollingSession(state, true);
}

void BM_MemcmpFrame(benchmark::State& state) {
    const FrameBuffer a = SyntheticFramebufferSource::scrollingPattern(width, height, 0);
    const FrameBuffer b(width, height, a.bytes());
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memcmp(a.bytes().data(), b.bytes().data(), a.bytes().size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(a.bytes().size()));
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A loopback TCP connection as a session has it (no Nagle wait), whose
// other end a thread reads and drops.
class DrainedConnection {
  public:
    DrainedConnection() {
        const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listening, 1);
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
        sending_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(sending_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int one = 1;
        ::setsockopt(sending_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int receiving = ::accept(listening, nullptr, nullptr);
        ::close(listening);
        drain_ = std::jthread([receiving] {
            std::vector<std::uint8_t> buffer(1 << 20);
            while (::recv(receiving, buffer.data(), buffer.size(), 0) > 0) {
            }
            ::close(receiving);
        });
    }
    ~DrainedConnection() {
        ::shutdown(sending_, SHUT_RDWR);
        drain_.join();
        ::close(sending_);
    }
    DrainedConnection(const DrainedConnection&) = delete;
    DrainedConnection& operator=(const DrainedConnection&) = delete;

    void write(const std::vector<std::uint8_t>& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(sending_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("the loopback connection failed");
            sent += static_cast<std::size_t>(n);
        }
    }

  private:
    int sending_ = -1;
    std::jthread drain_;
};

void BM_FullScreenParts(benchmark::State& state) {
    const FrameBuffer frames[] = {TestSupport::TestPictures::noise(width, height, 1),
                                  TestSupport::TestPictures::noise(width, height, 2),
                                  TestSupport::TestPictures::noise(width, height, 3)};
    const std::vector<Rect> whole{Rect{0, 0, width, height}};
    std::vector<std::uint8_t> copy(frames[0].bytes().size());
    std::vector<std::uint8_t> message;
    ChangeFinder finder;
    DrainedConnection connection;
    double copying = 0, finding = 0, encoding = 0, writing = 0;
    std::size_t index = 0;
    for (auto _ : state) {
        const FrameBuffer& held = frames[index % 3];
        const FrameBuffer& next = frames[(index + 1) % 3];
        ++index;
        double start = threadSeconds();
        std::memcpy(copy.data(), next.bytes().data(), copy.size());
        benchmark::ClobberMemory();
        double end = threadSeconds();
        copying += end - start;

        start = end;
        const ChangedAreas changes = finder.find(held, next, 16, true, whole);
        benchmark::DoNotOptimize(changes.rectangles.data());
        end = threadSeconds();
        finding += end - start;

        start = end;
        message.clear();
        FramebufferUpdate::appendHeader(1, message);
        FramebufferUpdate::appendRectHeader(whole.front(), FramebufferUpdate::hextileEncoding, message);
        appendHextileRect(next.bytes(), width, whole.front(), PixelFormat::standard, message);
        end = threadSeconds();
        encoding += end - start;

        start = end;
        connection.write(message);
        end = threadSeconds();
        writing += end - start;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["memcpy_ms"] = copying / n * 1000;
    state.counters["find_over_memcpy"] = finding / copying;
    state.counters["hextile_over_memcpy"] = encoding / copying;
    state.counters["write_over_memcpy"] = writing / copying;
    state.counters["all_over_memcpy"] = (finding + encoding + writing) / copying;
}

} // namespace

BENCHMARK(BM_ScrollingSession)->ArgName("copyRect")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollingSessionZRLE)->ArgName("copyRect")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcmpFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullScreenParts)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
