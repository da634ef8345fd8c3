// e2e_clipboard_viewers --password-file FILE [--viewers 4] [--port 5900] [--seconds 60]
//
// The clipboard memory benchmark's viewers: VIEWERS libvncclient viewers on
// 127.0.0.1:PORT that log in, read their first picture, print "ready", and
// then keep reading the server's messages (so that any clipboard text the
// server sends is taken in) until their standard input is closed or SECONDS
// have passed. Each then prints one line: "viewer N clipboard BYTES" with the
// length of the last ServerCutText it read, or "none".
//
// Exit status: 0 when every viewer connected and kept its connection, 1
// otherwise.

#include "NamedOptions.h"

#include <rfb/rfbclient.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace EndToEndBench;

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

void quiet(const char*, ...) {}

int viewerTag;

class Viewer {
  public:
    ~Viewer() {
        if (!client_) return;
        free(client_->frameBuffer);
        client_->frameBuffer = nullptr;
        rfbClientCleanup(client_);
    }

    bool connect(const std::string& password, int port) {
        password_ = password;
        rfbClient* client = rfbGetClient(8, 3, 4);
        rfbClientSetClientData(client, &viewerTag, this);
        client->GetPassword = &Viewer::givePassword;
        client->GotXCutText = &Viewer::gotClipboard;
        client->FinishedFrameBufferUpdate = &Viewer::finishedUpdate;
        free(client->serverHost);
        client->serverHost = strdup("127.0.0.1");
        client->serverPort = port;
        client->appData.encodingsString = "copyrect hextile raw";
        // rfbInitClient frees the client itself when it fails.
        if (!rfbInitClient(client, nullptr, nullptr)) return false;
        client_ = client;
        return true;
    }

    // Reads what has come, waiting at most `microseconds`; false once the
    // connection broke.
    bool read(unsigned microseconds) {
        if (!client_ || broken_) return false;
        const int ready = WaitForMessage(client_, microseconds);
        if (ready < 0 || (ready > 0 && !HandleRFBServerMessage(client_))) broken_ = true;
        return !broken_;
    }

    bool hasPicture() const { return updates_ > 0; }
    std::optional<std::size_t> clipboard() const { return clipboard_; }

  private:
    static Viewer* of(rfbClient* client) {
        return static_cast<Viewer*>(rfbClientGetClientData(client, &viewerTag));
    }
    static char* givePassword(rfbClient* client) { return strdup(of(client)->password_.c_str()); }
    static void gotClipboard(rfbClient* client, const char*, int length) {
        of(client)->clipboard_ = static_cast<std::size_t>(length);
    }
    static void finishedUpdate(rfbClient* client) { ++of(client)->updates_; }

    std::string password_;
    rfbClient* client_ = nullptr;
    int updates_ = 0;
    std::optional<std::size_t> clipboard_;
    bool broken_ = false;
};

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
    rfbClientLog = &quiet;

    std::vector<std::unique_ptr<Viewer>> viewers;
    for (int index = 0; index < options.viewers; ++index) {
        viewers.push_back(std::make_unique<Viewer>());
        if (!viewers.back()->connect(password, options.port)) {
            std::fprintf(stderr, "e2e_clipboard_viewers: viewer %d could not connect\n", index);
            return 1;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
    bool ready = false;
    bool healthy = true;
    while (healthy && std::chrono::steady_clock::now() < deadline && !inputClosed()) {
        for (auto& viewer : viewers)
            healthy = viewer->read(10'000) && healthy;
        if (!ready) {
            ready = true;
            for (const auto& viewer : viewers)
                ready = ready && viewer->hasPicture();
            if (ready) {
                std::printf("ready\n");
                std::fflush(stdout);
            }
        }
    }
    for (std::size_t index = 0; index < viewers.size(); ++index) {
        const auto clipboard = viewers[index]->clipboard();
        std::printf("viewer %zu clipboard %s\n", index,
                    clipboard ? std::to_string(*clipboard).c_str() : "none");
    }
    if (!healthy) std::fprintf(stderr, "e2e_clipboard_viewers: a viewer's connection broke\n");
    return healthy ? 0 : 1;
}
