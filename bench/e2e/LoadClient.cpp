// e2e_load_client --password-file FILE --server-pid PID --x-pid PID --changes LOG
//                 [--port 5900] [--warmup 1] [--seconds 15] [--tail 1] [--viewers 1]
//                 [--pointer picture|viewer]
//
// The end-to-end benchmark's viewers: VIEWERS sessions of Debian's
// libvncclient on 127.0.0.1:PORT, each on a thread of its own, asking for
// Hextile and CopyRect in the server's own pixel format and keeping one
// incremental request outstanding (libvncclient asks for the next update as
// soon as one has been read). With --pointer viewer they draw the pointer
// themselves: they name the cursor pseudo-encoding, with the pointer
// position, as libvncclient does; with picture (the default) they do not,
// and the server draws it into their pictures. Once every viewer has its first picture, and
// WARMUP seconds later, it measures all of them for the same SECONDS and
// prints one line of key=value pairs: updates, bytes taken in on the
// sockets, rectangles and CopyRects, all summed over the viewers; the CPU
// time of the server and of the X server, also per update summed over the
// viewers; and, from the stamps that the workload draws (Stamp.h), how many
// of the changes that the workload logged in the window, less its last TAIL
// seconds, reached each viewer and how late: the lowest viewer's share, the
// average latency over the viewers, the worst viewer's average and the
// worst viewer's 95th percentile, each to when the viewer had drawn the
// update, and the average to when the update's first byte came in on the
// viewer's socket (by the kernel's stamp); and the CPU that the viewers
// themselves took (this process), which shares the machine with the server.
//
// Exit status: 0 measured, 3 the server let no session start (its reason on
// standard error), 1 anything else.

#include "ChangeLog.h"
#include "NamedOptions.h"
#include "PasswordFile.h"
#include "ProcessMeasures.h"
#include "Stamp.h"
#include "ViewerClient.h"

#include <rfb/rfbclient.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace EndToEndBench;

namespace {

struct Options {
    ServerOptions server;
    pid_t xPid = 0;
    std::string changes;
    double warmup = 1;
    double seconds = 15;
    double tail = 1;
    int viewers = 1;
    bool pointerByViewer = false;
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(
        stderr,
        "e2e_load_client: %s\nusage: e2e_load_client --password-file FILE --server-pid PID --x-pid PID "
        "--changes LOG [--port N] [--warmup S] [--seconds S] [--tail S] [--viewers N] "
        "[--pointer picture|viewer]\n",
        why.c_str());
    std::exit(1);
}

Options parse(int argc, char** argv) {
    Options options;
    readNamedOptions(
        argc, argv,
        [&](std::string_view name, const std::string& value) {
            if (takeServerOption(options.server, name, value)) return true;
            if (name == "--x-pid")
                options.xPid = std::atoi(value.c_str());
            else if (name == "--changes")
                options.changes = value;
            else if (name == "--warmup")
                options.warmup = std::atof(value.c_str());
            else if (name == "--seconds")
                options.seconds = std::atof(value.c_str());
            else if (name == "--tail")
                options.tail = std::atof(value.c_str());
            else if (name == "--viewers")
                options.viewers = std::atoi(value.c_str());
            else if (name == "--pointer" && (value == "picture" || value == "viewer"))
                options.pointerByViewer = value == "viewer";
            else
                return false;
            return true;
        },
        usage);
    if (options.server.passwordFile.empty() || options.server.serverPid <= 0 || options.xPid <= 0 ||
        options.changes.empty())
        usage("--password-file, --server-pid, --x-pid and --changes are needed");
    if (options.seconds <= options.tail || options.warmup < 0) usage("--seconds must be longer than --tail");
    if (options.viewers < 1 || options.viewers > 64) usage("--viewers must be from 1 to 64");
    return options;
}

// libvncclient's messages go through two global hooks without user data,
// from every viewer's thread: they are kept here, to be shown when no
// session starts.
std::mutex libraryMessagesLock;
std::string libraryMessages;

void keepMessage(const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::lock_guard lock(libraryMessagesLock);
    libraryMessages += line;
}

std::string messagesSoFar() {
    std::lock_guard lock(libraryMessagesLock);
    return libraryMessages;
}

// The tag under which a client carries its LoadClient.
int clientTag;

std::uint64_t microsecondsOf(double seconds) {
    return static_cast<std::uint64_t>(seconds * 1e6);
}

// When a stamp first reached the viewer: when the first byte of the update
// that carried it came in on the socket, and when the viewer had drawn the
// whole update.
struct Arrival {
    std::uint64_t socketMicroseconds = 0;
    std::uint64_t microseconds = 0;
    std::uint32_t stampedMicroseconds = 0;
};

// One viewer's counts at one moment.
struct Counts {
    long updates = 0;
    long rectangles = 0;
    long copyRects = 0;
    std::uint64_t bytes = 0;
};

// The processes' CPU time at one moment.
struct CpuTimes {
    std::uint64_t microseconds = 0;
    double server = 0;
    double x = 0;
    // This process's: the viewers' own work, which shares the machine.
    double viewers = 0;
};

class LoadClient {
  public:
    explicit LoadClient(const Options& options) : options_(options) {}

    LoadClient(const LoadClient&) = delete;
    LoadClient& operator=(const LoadClient&) = delete;

    bool connect(const std::string& password) {
        password_ = password;
        client_ = connectViewer(options_.server.port, [this](rfbClient& client) {
            rfbClientSetClientData(&client, &clientTag, this);
            client.GetPassword = &LoadClient::password;
            client.MallocFrameBuffer = &LoadClient::allocatePicture;
            client.GotFrameBufferUpdate = &LoadClient::gotRectangle;
            libraryCopyRect_ = client.GotCopyRect;
            client.GotCopyRect = &LoadClient::gotCopyRect;
            client.FinishedFrameBufferUpdate = &LoadClient::finishedUpdate;
            client.appData.useRemoteCursor = options_.pointerByViewer ? TRUE : FALSE;
        });
        if (!client_) return false;
        if (!stampArrivals(client_->sock)) {
            rfbClientErr("the kernel will not stamp arrivals on the socket\n");
            return false;
        }
        return true;
    }

    // Reads the server's messages until `deadline`; false when the
    // connection broke.
    bool runUntil(std::uint64_t deadline) {
        while (true) {
            std::uint64_t now = monotonicMicroseconds();
            if (now >= deadline) return true;
            int ready = awaitMessage(*client_,
                                     static_cast<unsigned>(std::min<std::uint64_t>(deadline - now, 50'000)));
            if (ready < 0) return false;
            if (ready == 0) continue;
            // A message that libvncclient read ahead came in no later than
            // now.
            messageArrived_ = client_->buffered == 0
                                  ? firstWaitingByteArrival(client_->sock).value_or(monotonicMicroseconds())
                                  : monotonicMicroseconds();
            if (!HandleRFBServerMessage(client_.get())) return false;
        }
    }

    long updates() const { return updates_; }

    Counts counts() const {
        Counts counts;
        counts.updates = updates_;
        counts.rectangles = rectangles_;
        counts.copyRects = copyRects_;
        counts.bytes = bytesReceived(client_->sock).value_or(0);
        return counts;
    }

    const std::map<std::uint32_t, Arrival>& arrivals() const { return arrivals_; }

  private:
    static LoadClient& of(rfbClient* client) {
        return *static_cast<LoadClient*>(rfbClientGetClientData(client, &clientTag));
    }

    static char* password(rfbClient* client) { return strdup(of(client).password_.c_str()); }

    // Called once the server's format is known and before libvncclient
    // tells the server which format it wants: it wants the server's own.
    static rfbBool allocatePicture(rfbClient* client) {
        client->format = client->si.format;
        if (!client->format.trueColour || client->format.bitsPerPixel % 8 != 0) {
            rfbClientErr("the server's pixel format is not true colour in whole bytes\n");
            return FALSE;
        }
        std::free(client->frameBuffer);
        std::size_t size =
            std::size_t(client->width) * std::size_t(client->height) * (client->format.bitsPerPixel / 8);
        client->frameBuffer = static_cast<std::uint8_t*>(std::calloc(size, 1));
        return client->frameBuffer != nullptr;
    }

    static void gotRectangle(rfbClient* client, int, int, int, int) { ++of(client).rectangles_; }

    static void gotCopyRect(rfbClient* client, int sourceX, int sourceY, int width, int height, int x,
                            int y) {
        LoadClient& self = of(client);
        ++self.copyRects_;
        self.libraryCopyRect_(client, sourceX, sourceY, width, height, x, y);
    }

    static void finishedUpdate(rfbClient* client) {
        LoadClient& self = of(client);
        ++self.updates_;
        std::uint64_t now = monotonicMicroseconds();
        if (auto stamp = self.readStamp(); stamp && stamp->sequence != 0)
            self.arrivals_.try_emplace(stamp->sequence,
                                       Arrival{self.messageArrived_, now, stamp->microseconds});
    }

    // The middle pixel of each block: every channel must be 0 or full.
    std::optional<Stamp> readStamp() const {
        const rfbPixelFormat& format = client_->format;
        if (client_->width < stampX + stampWidth || client_->height < stampY + stampHeight)
            return std::nullopt;
        int bytesPerPixel = format.bitsPerPixel / 8;
        StampBlocks blocks{};
        for (int block = 0; block < stampBlocks; ++block) {
            int x = stampX + block * stampBlockWidth + stampBlockWidth / 2;
            int y = stampY + stampHeight / 2;
            const std::uint8_t* bytes =
                client_->frameBuffer +
                (std::size_t(y) * std::size_t(client_->width) + std::size_t(x)) * std::size_t(bytesPerPixel);
            std::uint32_t pixel = 0;
            for (int i = 0; i < bytesPerPixel; ++i)
                pixel |= std::uint32_t{bytes[i]} << (8 * (format.bigEndian ? bytesPerPixel - 1 - i : i));
            std::uint8_t bits = 0;
            int channel = 0;
            for (auto [shift, max] :
                 {std::pair{format.redShift, format.redMax}, std::pair{format.greenShift, format.greenMax},
                  std::pair{format.blueShift, format.blueMax}}) {
                std::uint32_t value = (pixel >> shift) & max;
                if (value == max)
                    bits = static_cast<std::uint8_t>(bits | (1 << channel));
                else if (value != 0)
                    return std::nullopt;
                ++channel;
            }
            blocks[static_cast<std::size_t>(block)] = bits;
        }
        return stampFrom(blocks);
    }

    Options options_;
    std::string password_;
    ViewerClient client_;
    GotCopyRectProc libraryCopyRect_ = nullptr;
    std::uint64_t messageArrived_ = 0;
    long updates_ = 0;
    long rectangles_ = 0;
    long copyRects_ = 0;
    std::map<std::uint32_t, Arrival> arrivals_;
};

// The share of the changes made in the window that arrived, and how late.
struct Delivery {
    int changes = 0;
    int delivered = 0;
    int stampMismatches = 0;
    double averageMilliseconds = NAN;
    double p95Milliseconds = NAN;
    // To the update's arrival on the socket: the latency less the viewer's
    // own reading and drawing, and its wait for a processor to do them on.
    double averageSocketMilliseconds = NAN;
};

Delivery delivery(const std::vector<Change>& changes, const std::map<std::uint32_t, Arrival>& arrivals,
                  std::uint64_t from, std::uint64_t until) {
    Delivery result;
    std::vector<double> latencies;
    double socketSum = 0;
    for (const Change& change : changes) {
        if (change.microseconds < from || change.microseconds >= until) continue;
        ++result.changes;
        auto arrival = arrivals.find(change.sequence);
        if (arrival == arrivals.end()) continue;
        ++result.delivered;
        if (arrival->second.stampedMicroseconds != static_cast<std::uint32_t>(change.microseconds))
            ++result.stampMismatches;
        latencies.push_back(static_cast<double>(arrival->second.microseconds - change.microseconds) / 1000);
        socketSum += (static_cast<double>(arrival->second.socketMicroseconds) -
                      static_cast<double>(change.microseconds)) /
                     1000;
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        double sum = 0;
        for (double latency : latencies)
            sum += latency;
        result.averageMilliseconds = sum / static_cast<double>(latencies.size());
        result.averageSocketMilliseconds = socketSum / static_cast<double>(latencies.size());
        auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(latencies.size())));
        result.p95Milliseconds = latencies[std::max<std::size_t>(rank, 1) - 1];
    }
    return result;
}

CpuTimes cpuTimes(const Options& options) {
    return CpuTimes{monotonicMicroseconds(), cpuSeconds(options.server.serverPid).value_or(NAN),
                    cpuSeconds(options.xPid).value_or(NAN), cpuSeconds(getpid()).value_or(NAN)};
}

// One viewer's part of the measurement, written by its own thread.
struct Watch {
    std::unique_ptr<LoadClient> client;
    Counts start;
    Counts end;
    bool broke = false;
};

// Reads until `start`, counts, reads until `end`, counts.
void watch(Watch& viewer, std::uint64_t start, std::uint64_t end) {
    if (!viewer.client->runUntil(start)) {
        viewer.broke = true;
        return;
    }
    viewer.start = viewer.client->counts();
    if (!viewer.client->runUntil(end)) {
        viewer.broke = true;
        return;
    }
    viewer.end = viewer.client->counts();
}

} // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    rfbClientLog = keepMessage;
    rfbClientErr = keepMessage;

    std::string password = readPassword(options.server.passwordFile);
    if (password.empty()) usage("no password in " + options.server.passwordFile);
    // One at a time: each viewer is in and has its first picture before the
    // next one connects.
    std::vector<Watch> viewers(static_cast<std::size_t>(options.viewers));
    for (Watch& viewer : viewers) {
        viewer.client = std::make_unique<LoadClient>(options);
        LoadClient& client = *viewer.client;
        if (!client.connect(password)) {
            std::fprintf(stderr, "e2e_load_client: no session: %s", messagesSoFar().c_str());
            return 3;
        }
        std::uint64_t firstDeadline = monotonicMicroseconds() + 10'000'000;
        while (client.updates() == 0 && monotonicMicroseconds() < firstDeadline)
            if (!client.runUntil(monotonicMicroseconds() + 100'000)) break;
        if (client.updates() == 0) {
            std::fprintf(stderr, "e2e_load_client: no first picture within 10 s: %s",
                         messagesSoFar().c_str());
            return 1;
        }
    }

    const std::uint64_t from = monotonicMicroseconds() + microsecondsOf(options.warmup);
    const std::uint64_t until = from + microsecondsOf(options.seconds);
    CpuTimes start;
    CpuTimes end;
    {
        std::vector<std::jthread> threads;
        for (Watch& viewer : viewers)
            threads.emplace_back([&viewer, from, until] { watch(viewer, from, until); });
        std::this_thread::sleep_for(std::chrono::microseconds(from - monotonicMicroseconds()));
        start = cpuTimes(options);
        std::this_thread::sleep_for(std::chrono::microseconds(until - start.microseconds));
        end = cpuTimes(options);
    }
    for (const Watch& viewer : viewers) {
        if (viewer.broke) {
            std::fprintf(stderr, "e2e_load_client: a connection broke: %s", messagesSoFar().c_str());
            return 1;
        }
    }

    auto changes = readChangeLog(options.changes);
    if (!changes) {
        std::fprintf(stderr, "e2e_load_client: cannot read the change log %s\n", options.changes.c_str());
        return 1;
    }

    double seconds = static_cast<double>(end.microseconds - start.microseconds) / 1e6;
    long updates = 0;
    long rectangles = 0;
    long copyRects = 0;
    std::uint64_t bytes = 0;
    int changesMade = 0;
    int leastDelivered = -1;
    int stampMismatches = 0;
    double latencySum = 0;
    double socketLatencySum = 0;
    double worstLatency = NAN;
    double worstP95 = NAN;
    int withLatency = 0;
    for (const Watch& viewer : viewers) {
        updates += viewer.end.updates - viewer.start.updates;
        rectangles += viewer.end.rectangles - viewer.start.rectangles;
        copyRects += viewer.end.copyRects - viewer.start.copyRects;
        bytes += viewer.end.bytes - viewer.start.bytes;
        Delivery delivered = delivery(*changes, viewer.client->arrivals(), start.microseconds,
                                      end.microseconds - microsecondsOf(options.tail));
        changesMade = delivered.changes;
        if (leastDelivered < 0 || delivered.delivered < leastDelivered) leastDelivered = delivered.delivered;
        stampMismatches += delivered.stampMismatches;
        if (!std::isnan(delivered.averageMilliseconds)) {
            latencySum += delivered.averageMilliseconds;
            socketLatencySum += delivered.averageSocketMilliseconds;
            ++withLatency;
            if (std::isnan(worstLatency) || delivered.averageMilliseconds > worstLatency)
                worstLatency = delivered.averageMilliseconds;
            if (std::isnan(worstP95) || delivered.p95Milliseconds > worstP95)
                worstP95 = delivered.p95Milliseconds;
        }
    }
    double serverCpu = end.server - start.server;
    double xCpu = end.x - start.x;
    double perUpdate = updates > 0 ? 1.0 / static_cast<double>(updates) : NAN;
    std::printf(
        "viewers=%d seconds=%.3f updates=%ld updates_per_s=%.2f bytes=%llu bytes_per_update=%.0f rects=%ld "
        "copyrects=%ld "
        "server_cpu_s=%.3f server_cpu_pct=%.2f cpu_ms_per_update=%.3f x_cpu_s=%.3f x_cpu_ms_per_update=%.3f "
        "changes=%d delivered=%d delivered_pct=%.1f latency_avg_ms=%.2f latency_worst_ms=%.2f "
        "latency_p95_ms=%.2f latency_socket_avg_ms=%.2f stamp_mismatches=%d viewers_cpu_pct=%.2f\n",
        options.viewers, seconds, updates, static_cast<double>(updates) / seconds,
        static_cast<unsigned long long>(bytes), static_cast<double>(bytes) * perUpdate, rectangles, copyRects,
        serverCpu, 100 * serverCpu / seconds, 1000 * serverCpu * perUpdate, xCpu, 1000 * xCpu * perUpdate,
        changesMade, leastDelivered, changesMade > 0 ? 100.0 * leastDelivered / changesMade : NAN,
        withLatency > 0 ? latencySum / withLatency : NAN, worstLatency, worstP95,
        withLatency > 0 ? socketLatencySum / withLatency : NAN, stampMismatches,
        100 * (end.viewers - start.viewers) / seconds);
    return 0;
}
