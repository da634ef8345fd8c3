// e2e_clipboard_viewers --password-file FILE [--viewers 4] [--port 5900] [--seconds 60]
//                       [--send-latin1 BYTES]
//
// The clipboard memory benchmark's viewers: VIEWERS libvncclient viewers (the
// program tests' LibVNCViewer) on
// 127.0.0.1:PORT that log in, read their first picture, print "ready", and
// then keep reading the server's messages (so that any clipboard text the
// server sends is taken in) until their standard input is closed or SECONDS
// have passed. Each then prints one line: "viewer N clipboard L1 L2 ...",
// the length of every ServerCutText it read, in order, or "none".
//
// With --send-latin1, viewer 0 sends a ClientCutText of BYTES Latin-1 bytes
// ("zé" repeated, half of them two bytes in UTF-8) once a byte comes on its
// standard input, and the other viewers speak the protocol themselves:
// libvncclient takes in no text over 1 MiB. They ask for no picture, and
// read ServerCutText messages only.
//
// Exit status: 0 when every viewer connected and kept its connection, 1
// otherwise.

#include "LibVNCViewer.h"
#include "NamedOptions.h"
#include "WireClients.h"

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
using ProgramTests::Bytes;
using ProgramTests::Connection;
using ProgramTests::LibVNCViewer;
using ProgramTests::RFBLogin;

namespace {

struct Options {
    std::string passwordFile;
    int viewers = 4;
    int port = 5900;
    double seconds = 60;
    std::size_t sendLatin1 = 0;
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "e2e_clipboard_viewers: %s\nusage: e2e_clipboard_viewers --password-file FILE [--viewers N] "
                 "[--port N] [--seconds S] [--send-latin1 BYTES]\n",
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
            else if (name == "--send-latin1")
                options.sendLatin1 = std::strtoull(value.c_str(), nullptr, 10);
            else
                return false;
            return true;
        },
        usage);
    if (options.passwordFile.empty()) usage("--password-file is needed");
    if (options.viewers < 1 || options.viewers > 64) usage("--viewers must be from 1 to 64");
    if (options.sendLatin1 > (std::size_t{1} << 30)) usage("--send-latin1 must be at most 1 GiB");
    return options;
}

// What came on standard input: nothing yet, a byte, or its end.
enum class Input { nothing, byte, closed };

Input input() {
    pollfd wait{0, POLLIN, 0};
    if (::poll(&wait, 1, 0) <= 0) return Input::nothing;
    char byte = 0;
    return ::read(0, &byte, 1) <= 0 ? Input::closed : Input::byte;
}

// A viewer that reads the server's ServerCutText messages itself, having
// asked for nothing else.
class WireViewer {
  public:
    WireViewer(const std::string& password, int port) : connection_(static_cast<std::uint16_t>(port)) {
        loggedIn_ = RFBLogin::over(connection_, password).result == RFBLogin::Result::accepted;
    }
    bool loggedIn() const { return loggedIn_; }

    // Reads what has come within 10 ms; false when the connection broke or
    // something other than a ServerCutText came.
    bool read() {
        const auto type = connection_.read(1, 0.01);
        if (!type) return true;
        const auto head = connection_.read(7, 30);
        if ((*type)[0] != 3 || !head) return false;
        const std::size_t length = std::size_t((*head)[3]) << 24 | std::size_t((*head)[4]) << 16 |
                                   std::size_t((*head)[5]) << 8 | (*head)[6];
        if (length > 0 && !connection_.read(length, 60)) return false;
        lengths_.push_back(length);
        return true;
    }
    const std::vector<std::size_t>& lengths() const { return lengths_; }

  private:
    Connection connection_;
    bool loggedIn_ = false;
    std::vector<std::size_t> lengths_;
};

std::string listed(const std::vector<std::size_t>& lengths) {
    if (lengths.empty()) return "none";
    std::string text;
    for (std::size_t length : lengths)
        text += (text.empty() ? "" : " ") + std::to_string(length);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::string password;
    std::getline(std::ifstream(options.passwordFile), password);
    LibVNCViewer::quietProgress();

    const bool sending = options.sendLatin1 > 0;
    const int libvncViewers = sending ? 1 : options.viewers;
    std::vector<std::unique_ptr<LibVNCViewer>> viewers;
    std::vector<std::unique_ptr<WireViewer>> wireViewers;
    for (int index = 0; index < options.viewers; ++index) {
        if (index < libvncViewers) {
            viewers.push_back(std::make_unique<LibVNCViewer>(password, options.port));
            if (viewers.back()->connected() && viewers.back()->nextUpdate()) continue;
        } else {
            wireViewers.push_back(std::make_unique<WireViewer>(password, options.port));
            if (wireViewers.back()->loggedIn()) continue;
        }
        std::fprintf(stderr, "e2e_clipboard_viewers: viewer %d got no first picture\n", index);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
    bool healthy = true;
    bool sent = false;
    while (healthy && std::chrono::steady_clock::now() < deadline) {
        const Input came = input();
        if (came == Input::closed) break;
        if (came == Input::byte && sending && !sent) {
            std::string text;
            text.reserve(options.sendLatin1);
            while (text.size() < options.sendLatin1)
                text += text.size() % 2 == 0 ? 'z' : '\xE9';
            healthy = viewers[0]->sendClipboard(text);
            sent = true;
        }
        for (auto& viewer : viewers) {
            // Whatever has come in 10 ms; then whether the connection broke
            // (a wait of no time reads nothing more).
            viewer->readUntil([] { return false; }, 0.01);
            healthy = !viewer->waitForEnd(0) && healthy;
        }
        for (auto& viewer : wireViewers)
            healthy = viewer->read() && healthy;
    }
    std::size_t index = 0;
    for (const auto& viewer : viewers) {
        std::vector<std::size_t> lengths;
        for (const std::string& text : viewer->clipboards())
            lengths.push_back(text.size());
        std::printf("viewer %zu clipboard %s\n", index++, listed(lengths).c_str());
    }
    for (const auto& viewer : wireViewers)
        std::printf("viewer %zu clipboard %s\n", index++, listed(viewer->lengths()).c_str());
    if (!healthy) std::fprintf(stderr, "e2e_clipboard_viewers: a viewer's connection broke\n");
    return healthy ? 0 : 1;
}
