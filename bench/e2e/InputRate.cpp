// e2e_input_rate --count N [--seconds 120]
// e2e_input_rate --send N --password-file FILE [--port 5900]
//
// The input benchmark's two ends, which bench/e2e/input-rate drives.
//
// With --count it is an X client on DISPLAY: a window over the whole screen
// with the keyboard focus, which has read the keyboard map before any key
// comes (as toolkits do), prints "ready" once it has the focus, then counts
// the key presses and releases that reach it. After N of them it prints one
// line of key=value pairs: the events, the seconds from the first to the
// last, and the events per second. Exit status 1 when fewer came within
// SECONDS.
//
// With --send it is a viewer (Debian's libvncclient on 127.0.0.1:PORT) that
// logs in and sends N key events, presses and releases of the letters a to
// z in turn, as fast as its socket takes them, prints one line of key=value
// pairs (the events and the seconds its sending took), and stays connected
// until its standard input ends, so that the server types all of them.

#include "NamedOptions.h"
#include "PasswordFile.h"
#include "ViewerClient.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <rfb/rfbclient.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <poll.h>
#include <unistd.h>

using namespace EndToEndBench;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    ServerOptions server;
    long count = 0;
    long send = 0;
    double seconds = 120;
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "e2e_input_rate: %s\nusage: e2e_input_rate --count N [--seconds S]\n"
                 "       e2e_input_rate --send N --password-file FILE [--port N]\n",
                 why.c_str());
    std::exit(1);
}

Options parse(int argc, char** argv) {
    Options options;
    readNamedOptions(
        argc, argv,
        [&](std::string_view name, const std::string& value) {
            if (takeServerOption(options.server, name, value)) return true;
            if (name == "--count")
                options.count = std::atol(value.c_str());
            else if (name == "--send")
                options.send = std::atol(value.c_str());
            else if (name == "--seconds")
                options.seconds = std::atof(value.c_str());
            else
                return false;
            return true;
        },
        usage);
    if ((options.count > 0) == (options.send > 0)) usage("give one of --count and --send, above 0");
    if (options.send > 0 && options.server.passwordFile.empty()) usage("--send needs --password-file");
    if (options.seconds <= 0) usage("--seconds must be positive");
    return options;
}

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int count(const Options& options) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) usage("cannot open the display");
    const Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    const Window window =
        XCreateSimpleWindow(display, root, 0, 0, static_cast<unsigned>(DisplayWidth(display, screen)),
                            static_cast<unsigned>(DisplayHeight(display, screen)), 0, 0, 0);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XKeysymToKeycode(display, XK_a);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    long seen = 0;
    Clock::time_point first;
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(options.seconds));
    while (seen < options.count) {
        if (XPending(display) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            pollfd wait{ConnectionNumber(display), POLLIN, 0};
            poll(&wait, 1, static_cast<int>(left.count()));
            continue;
        }
        XNextEvent(display, &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        if (seen++ == 0) first = Clock::now();
    }
    if (seen < options.count) {
        std::fprintf(stderr, "e2e_input_rate: %ld of %ld key events came within %g s\n", seen, options.count,
                     options.seconds);
        return 1;
    }
    const double seconds = since(first);
    std::printf("events=%ld seconds=%.3f rate=%.0f\n", seen, seconds,
                seconds > 0 ? double(seen) / seconds : 0.0);
    XCloseDisplay(display);
    return 0;
}

std::string thePassword;

char* givePassword(rfbClient*) {
    return strdup(thePassword.c_str());
}

int send(const Options& options) {
    thePassword = readPassword(options.server.passwordFile);
    ViewerClient client =
        connectViewer(options.server.port, [](rfbClient& viewer) { viewer.GetPassword = givePassword; });
    if (!client) usage("the viewer could not log in");
    const Clock::time_point start = Clock::now();
    for (long event = 0; event < options.send; ++event) {
        const auto letter = static_cast<std::uint32_t>(XK_a + (event / 2) % 26);
        if (!SendKeyEvent(client.get(), letter, event % 2 == 0)) usage("the connection broke while sending");
    }
    std::printf("sent=%ld seconds=%.3f\n", options.send, since(start));
    std::fflush(stdout);
    char ignored[64];
    while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    return options.count > 0 ? count(options) : send(options);
}
