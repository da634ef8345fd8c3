// e2e_workload --mode scroll|noise|idle --seconds S --log FILE
//
// The end-to-end benchmark's X client: a window over the whole screen of
// $DISPLAY that changes in one of three ways.
//   scroll: a text area moves up by one line 30 times a second and gets a
//           new line at the bottom, while a small box moves beside it;
//   noise:  the whole screen is new noise 10 times a second;
//   idle:   the first picture, then nothing.
// Every change is stamped (see Stamp.h) and logged as one line,
// "<sequence> <CLOCK_MONOTONIC microseconds>", so that the load client can
// tell which changes reached it and how late. FILE appears once the first
// picture stands on the screen. The client ends after S seconds or on
// SIGTERM or SIGINT, and prints "changes=<count>". On SIGUSR1 its window
// takes the input focus, once another window has taken it (5 s at most),
// as a person's work does when they turn back to it from a window that
// has just opened.

#include "NamedOptions.h"
#include "Stamp.h"
#include "XScreenWriter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <time.h>

using namespace EndToEndBench;

namespace {

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t focusRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

void requestFocus(int) {
    focusRequested = 1;
}

constexpr double focusWait = 5;

enum class Mode { scroll, noise, idle };

struct Options {
    Mode mode = Mode::scroll;
    double seconds = 60;
    std::string log;
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "e2e_workload: %s\nusage: e2e_workload --mode scroll|noise|idle --seconds S --log FILE\n",
                 why.c_str());
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    readNamedOptions(
        argc, argv,
        [&](std::string_view name, const std::string& value) {
            if (name == "--mode") {
                if (value == "scroll")
                    options.mode = Mode::scroll;
                else if (value == "noise")
                    options.mode = Mode::noise;
                else if (value == "idle")
                    options.mode = Mode::idle;
                else
                    usage("no mode " + value);
            } else if (name == "--seconds") {
                options.seconds = std::atof(value.c_str());
                if (options.seconds <= 0) usage("--seconds must be positive");
            } else if (name == "--log") {
                options.log = value;
            } else {
                return false;
            }
            return true;
        },
        usage);
    if (options.log.empty()) usage("--log is missing");
    return options;
}

void sleepUntil(std::uint64_t microseconds) {
    timespec at{static_cast<time_t>(microseconds / 1'000'000),
                static_cast<long>(microseconds % 1'000'000) * 1000};
    // A stop or focus signal ends the wait early; the caller looks at the flags.
    while (!stopRequested && !focusRequested &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    struct sigaction focus {};
    focus.sa_handler = requestFocus;
    sigaction(SIGUSR1, &focus, nullptr);

    XScreenWriter screen;
    if (!screen.open()) return 1;
    screen.drawFirstPicture(Stamp{0, static_cast<std::uint32_t>(monotonicMicroseconds())});

    std::FILE* log = std::fopen(options.log.c_str(), "w");
    if (!log) {
        std::fprintf(stderr, "e2e_workload: cannot write %s: %s\n", options.log.c_str(),
                     std::strerror(errno));
        return 1;
    }

    std::uint64_t start = monotonicMicroseconds();
    std::uint64_t end = start + static_cast<std::uint64_t>(options.seconds * 1e6);
    std::uint64_t period = options.mode == Mode::noise ? 100'000 : 1'000'000 / 30;
    std::uint32_t changes = 0;
    std::uint64_t next = start + period;
    while (!stopRequested) {
        // Idle, it still looks at its flags ten times a second: a signal
        // that comes just before a wait would otherwise wait with it.
        sleepUntil(options.mode == Mode::idle ? std::min(end, monotonicMicroseconds() + 100'000) : next);
        std::uint64_t now = monotonicMicroseconds();
        if (stopRequested || now >= end) break;
        if (focusRequested) {
            focusRequested = 0;
            screen.takeFocus(focusWait);
            continue;
        }
        if (options.mode == Mode::idle) continue;
        Stamp stamp{++changes, static_cast<std::uint32_t>(now)};
        if (options.mode == Mode::scroll)
            screen.scroll(stamp);
        else
            screen.noise(stamp);
        std::fprintf(log, "%u %llu\n", stamp.sequence, static_cast<unsigned long long>(now));
        std::fflush(log);
        // When the X server falls behind, carry on from now rather than
        // drawing the missed changes in a burst.
        next += period;
        if (next < now) next = now + period;
    }
    std::fclose(log);
    std::printf("changes=%u\n", changes);
    return 0;
}
