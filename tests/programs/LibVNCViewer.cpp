#include "LibVNCViewer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <rfb/rfbclient.h>

namespace ProgramTests {

namespace {

// The tag under which a client carries its LibVNCViewer.
int viewerTag;

LibVNCViewer* viewerOf(rfbClient* client) {
    return static_cast<LibVNCViewer*>(rfbClientGetClientData(client, &viewerTag));
}

} // namespace

LibVNCViewer::LibVNCViewer(const std::string& password, int port) : password_(password) {
    rfbClient* client = rfbGetClient(8, 3, 4);
    rfbClientSetClientData(client, &viewerTag, this);
    client->GetPassword = &LibVNCViewer::password;
    client->FinishedFrameBufferUpdate = &LibVNCViewer::finishedUpdate;
    free(client->serverHost);
    client->serverHost = strdup("127.0.0.1");
    client->serverPort = port;
    client->appData.encodingsString = "copyrect hextile raw";
    // rfbInitClient frees the client itself when it fails.
    if (rfbInitClient(client, nullptr, nullptr)) client_ = client;
}

LibVNCViewer::~LibVNCViewer() {
    if (!client_) return;
    // The picture's memory is the application's to free.
    free(client_->frameBuffer);
    client_->frameBuffer = nullptr;
    rfbClientCleanup(client_);
}

char* LibVNCViewer::password(rfbClient* client) { return strdup(viewerOf(client)->password_.c_str()); }

void LibVNCViewer::finishedUpdate(rfbClient* client) { ++viewerOf(client)->updates_; }

std::string LibVNCViewer::desktopName() const { return client_ && client_->desktopName ? client_->desktopName : ""; }

bool LibVNCViewer::nextUpdate(double seconds) {
    if (!client_) return false;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    int wanted = updates_ + 1;
    while (updates_ < wanted) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        int ready = WaitForMessage(client_, static_cast<unsigned>(std::min<long long>(left, 100'000)));
        if (ready < 0) return false;
        if (ready > 0 && !HandleRFBServerMessage(client_)) return false;
    }
    return true;
}

Picture LibVNCViewer::picture() const {
    Picture picture;
    if (!client_) return picture;
    picture.width = client_->width;
    picture.height = client_->height;
    const std::uint8_t* pixels = client_->frameBuffer;
    std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
    picture.rgb.reserve(count * 3);
    // 32-bit pixels with red at shift 0, green at 8 and blue at 16, little-endian.
    for (std::size_t i = 0; i < count; ++i) {
        picture.rgb.push_back(pixels[i * 4]);
        picture.rgb.push_back(pixels[i * 4 + 1]);
        picture.rgb.push_back(pixels[i * 4 + 2]);
    }
    return picture;
}

} // namespace ProgramTests
