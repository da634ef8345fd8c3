// e2e_clipboard_viewers --password-file FILE [--viewers 4] [--port 5900] [--seconds 60]
//
// The clipboard memory benchmark's viewers: VIEWERS libvncclient viewers (the
// program tests' LibVNCViewer) on
// 127.0.0.1:PORT that log in, read their first picture, print "ready", and
// then keep reading the server's messages (so that any clipboard text the
// server sends is taken in) until their standard input is closed or SECONDS
// have passed. Each then prints one line: "viewer N clipboard BYTES" with the
// length of the last ServerCutText it read, or "none".
//
// Exit status: 0 when every viewer connected and kept its connection, 1
// otherwise.

#include "LibVNCViewer.h"
#include "NamedOptions.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace EndToEndBench;
using ProgramTests::LibVNCViewer;

namespace {

struct Options {
    std::string passwordFile;
    int viewers = 4;
    int port = 5900;
    double seconds = 60;
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "e2e_clipboard_viewers: %s\nusage: e2e_clipboard_viewers --password-file FILE [--viewers N] "
                 "[--port N] [--seconds S]\n",
                 why.c_str());
    std::exit(1);
}

Options parse(int argc, char** argv) {
    Options options;
    readNamedOptions(
        argc, argv,
        [&](std::string_view name, const std::string& value) {
            if (name == "--password-file")
                options.passwordFile = value;
            else if (name == "--viewers")
                options.viewers = std::atoi(value.c_str());
            else if (name == "--port")
                options.port = std::atoi(value.c_str());
            else if (name == "--seconds")
                options.seconds = std::atof(value.c_str());
            else
                return false;
            return true;
        },
        usage);
    if (options.passwordFile.empty()) usage("--password-file is needed");
    if (options.viewers < 1 || options.viewers > 64) usage("--viewers must be from 1 to 64");
    return options;
}

bool inputClosed() {
    pollfd input{0, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0) return false;
    char byte = 0;
    return ::read(0, &byte, 1) <= 0;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::string password;
    std::getline(std::ifstream(options.passwordFile), password);
    LibVNCViewer::quietProgress();

    std::vector<std::unique_ptr<LibVNCViewer>> viewers;
    for (int index = 0; index < options.viewers; ++index) {
        viewers.push_back(std::make_unique<LibVNCViewer>(password, options.port));
        if (!viewers.back()->connected() || !viewers.back()->nextUpdate()) {
            std::fprintf(stderr, "e2e_clipboard_viewers: viewer %d got no first picture\n", index);
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
    bool healthy = true;
    while (healthy && std::chrono::steady_clock::now() < deadline && !inputClosed()) {
        for (auto& viewer : viewers) {
            // Whatever has come in 10 ms; then whether the connection broke
            // (a wait of no time reads nothing more).
            viewer->readUntil([] { return false; }, 0.01);
            healthy = !viewer->waitForEnd(0) && healthy;
        }
    }
    for (std::size_t index = 0; index < viewers.size(); ++index) {
        const auto clipboard = viewers[index]->clipboard();
        std::printf("viewer %zu clipboard %s\n", index,
                    clipboard ? std::to_string(clipboard->size()).c_str() : "none");
    }
    if (!healthy) std::fprintf(stderr, "e2e_clipboard_viewers: a viewer's connection broke\n");
    return healthy ? 0 : 1;
}
