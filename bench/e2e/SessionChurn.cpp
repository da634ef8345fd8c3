// e2e_sessions --password-file FILE --server-pid PID [--port 5900] [--idle 5]
//              [--sessions 600] [--parallel 3] [--settle 5]
//
// The end-to-end benchmark's memory probe: what a server costs while it
// shares with nobody watching, and what it keeps after a crowd of short
// sessions. It first watches the server for IDLE seconds with no viewer
// (its CPU time and then its resident size); then SESSIONS viewers (Debian's
// libvncclient on 127.0.0.1:PORT), PARALLEL at a time, connect, log in, read
// one whole picture and leave. Sessions that overlap run on several of the
// server's threads at once, as a crowd's do, and that is where an allocator
// keeps memory that one thread after another would have reused. Three at
// a time stays below the four handshakes that the server lets one source
// make at once, which a session that has just left may still hold.
// Right after the last session and SETTLE seconds later the
// server's resident size is read again. It prints one line of key=value
// pairs; the growth is counted from the server's own idle size. Why
// sessions failed, if any did, goes to standard error, one line per reason
// with its count.
//
// Exit status: 0 measured (failed sessions are counted, not fatal), 1 the
// server went away or no session at all succeeded.

#include "NamedOptions.h"
#include "PasswordFile.h"
#include "ProcessMeasures.h"
#include "ViewerClient.h"

#include <rfb/rfbclient.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace EndToEndBench;

namespace {

struct Options {
    ServerOptions server;
    double idle = 5;
    int sessions = 600;
    int parallel = 3;
    double settle = 5;
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "e2e_sessions: %s\nusage: e2e_sessions --password-file FILE --server-pid PID [--port N] "
                 "[--idle S] [--sessions N] [--parallel N] [--settle S]\n",
                 why.c_str());
    std::exit(1);
}

Options parse(int argc, char** argv) {
    Options options;
    readNamedOptions(
        argc, argv,
        [&](std::string_view name, const std::string& value) {
            if (takeServerOption(options.server, name, value)) return true;
            if (name == "--idle")
                options.idle = std::atof(value.c_str());
            else if (name == "--sessions")
                options.sessions = std::atoi(value.c_str());
            else if (name == "--parallel")
                options.parallel = std::atoi(value.c_str());
            else if (name == "--settle")
                options.settle = std::atof(value.c_str());
            else
                return false;
            return true;
        },
        usage);
    if (options.server.passwordFile.empty() || options.server.serverPid <= 0)
        usage("--password-file and --server-pid are needed");
    if (options.idle <= 0 || options.sessions <= 0 || options.parallel <= 0 || options.settle < 0)
        usage("--idle, --sessions and --parallel must be positive, --settle not negative");
    return options;
}

// Written before the viewers' threads start, read by them.
std::string thePassword;

// The tag under which a client carries whether it has read its picture.
int pictureTag;

char* givePassword(rfbClient*) {
    return strdup(thePassword.c_str());
}
void finishedUpdate(rfbClient* client) {
    *static_cast<bool*>(rfbClientGetClientData(client, &pictureTag)) = true;
}
// What libvncclient last complained of on this thread, and the last thing
// it told: the reason a session failed (a server's refusal, for one, is only
// told).
thread_local std::string lastComplaint;
thread_local std::string lastTold;
void keep(std::string& into, const char* format, std::va_list arguments) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    into = line;
    while (!into.empty() && (into.back() == '\n' || into.back() == ' '))
        into.pop_back();
}
void complained(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    keep(lastComplaint, format, arguments);
    va_end(arguments);
}
void told(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    keep(lastTold, format, arguments);
    va_end(arguments);
}
std::string lastWords() {
    if (!lastComplaint.empty()) return lastComplaint;
    return lastTold.empty() ? "(libvncclient said nothing)" : lastTold;
}

// Why sessions failed, with how many failed so.
class Failures {
  public:
    void add(const std::string& why) {
        std::lock_guard lock(mutex_);
        ++counts_[why];
    }
    int total() const {
        std::lock_guard lock(mutex_);
        int sum = 0;
        for (const auto& [why, count] : counts_)
            sum += count;
        return sum;
    }
    void print() const {
        std::lock_guard lock(mutex_);
        for (const auto& [why, count] : counts_)
            std::fprintf(stderr, "e2e_sessions: %d failed: %s\n", count, why.c_str());
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, int> counts_;
};

// One viewer: connect, log in, read the first whole picture (10 s at most),
// leave. Empty when it did; else why not.
std::string oneSession(int port) {
    bool pictureRead = false;
    lastComplaint.clear();
    lastTold.clear();
    ViewerClient client = connectViewer(port, [&pictureRead](rfbClient& viewer) {
        rfbClientSetClientData(&viewer, &pictureTag, &pictureRead);
        viewer.GetPassword = givePassword;
        viewer.FinishedFrameBufferUpdate = finishedUpdate;
    });
    if (!client) return "no session: " + lastWords();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool broken = false;
    while (!pictureRead && !broken && std::chrono::steady_clock::now() < deadline) {
        int ready = awaitMessage(*client, 100'000);
        if (ready < 0) broken = true;
        if (ready <= 0) continue;
        broken = !HandleRFBServerMessage(client.get());
    }
    if (pictureRead) return {};
    if (broken) return "the connection broke before the picture: " + lastWords();
    return "no whole picture within 10 s";
}

double megabytes(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    rfbClientLog = told;
    rfbClientErr = complained;
    thePassword = readPassword(options.server.passwordFile);
    if (thePassword.empty()) usage("no password in " + options.server.passwordFile);

    const auto idleStart = cpuSeconds(options.server.serverPid);
    sleepFor(options.idle);
    const auto idleEnd = cpuSeconds(options.server.serverPid);
    const auto idleSize = residentBytes(options.server.serverPid);
    if (!idleStart || !idleEnd || !idleSize) {
        std::fprintf(stderr, "e2e_sessions: the server %d went away\n", int(options.server.serverPid));
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> next{0};
    Failures failures;
    // libvncclient sets its cipher library up on first use, and not safely
    // from several threads at once (now and then one of the first sessions
    // answered the password challenge wrongly): the first session goes
    // alone.
    if (const std::string why = oneSession(options.server.port); !why.empty()) failures.add(why);
    next = 1;
    {
        std::vector<std::jthread> viewers;
        for (int i = 0; i < options.parallel; ++i)
            viewers.emplace_back([&] {
                while (next.fetch_add(1) < options.sessions)
                    if (const std::string why = oneSession(options.server.port); !why.empty())
                        failures.add(why);
            });
    }
    failures.print();
    const int failed = failures.total();
    const double sessionSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto doneSize = residentBytes(options.server.serverPid);
    sleepFor(options.settle);
    const auto afterSize = residentBytes(options.server.serverPid);
    if (!doneSize || !afterSize) {
        std::fprintf(stderr, "e2e_sessions: the server %d went away during the sessions\n",
                     int(options.server.serverPid));
        return 1;
    }
    if (failed == options.sessions) {
        std::fprintf(stderr, "e2e_sessions: not one of %d sessions read a picture\n", options.sessions);
        return 1;
    }
    std::printf("idle_s=%.1f idle_cpu_pct=%.3f rss_idle_mb=%.1f sessions=%d parallel=%d failed=%d "
                "sessions_s=%.1f rss_done_mb=%.1f rss_after_mb=%.1f rss_growth_mb=%.1f\n",
                options.idle, 100 * (*idleEnd - *idleStart) / options.idle, megabytes(*idleSize),
                options.sessions, options.parallel, failed, sessionSeconds, megabytes(*doneSize),
                megabytes(*afterSize), megabytes(*afterSize) - megabytes(*idleSize));
    return 0;
}
