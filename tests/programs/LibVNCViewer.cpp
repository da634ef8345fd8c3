#include "LibVNCViewer.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <rfb/rfbclient.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ProgramTests {

namespace {

// The tag under which a client carries its LibVNCViewer.
int viewerTag;

LibVNCViewer* viewerOf(rfbClient* client) {
    return static_cast<LibVNCViewer*>(rfbClientGetClientData(client, &viewerTag));
}

// libvncclient's own log stamps each line through localtime(), whose one
// static result viewers on several threads would share; these lines go out
// unstamped instead.
void plainLine(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

// Set before any test starts a viewer's thread.
[[maybe_unused]] const bool plainLogs = (rfbClientLog = &plainLine, rfbClientErr = &plainLine, true);

} // namespace

LibVNCViewer::LibVNCViewer(const std::string& password, int port, const std::string& from, Pointer pointer)
    : password_(password) {
    rfbClient* client = rfbGetClient(8, 3, 4);
    rfbClientSetClientData(client, &viewerTag, this);
    client->GetPassword = &LibVNCViewer::password;
    client->FinishedFrameBufferUpdate = &LibVNCViewer::finishedUpdate;
    client->GotXCutText = &LibVNCViewer::gotClipboard;
    free(client->serverHost);
    client->serverHost = strdup("127.0.0.1");
    client->serverPort = port;
    client->appData.encodingsString = "copyrect hextile raw";
    // libvncclient names the cursor pseudo-encoding (with its others for a
    // pointer shape) when it is to draw the pointer itself.
    client->appData.useRemoteCursor = pointer == Pointer::drawnByTheViewer ? TRUE : FALSE;
    client->GotCursorShape = &LibVNCViewer::gotPointerShape;
    client->HandleCursorPos = &LibVNCViewer::gotPointerPlace;
    // Follows the screen's size changes, as viewers do.
    client->canHandleNewFBSize = TRUE;
    if (!from.empty()) {
        // libvncclient cannot choose the address it connects from, but takes a
        // socket that is already connected as one it accepted.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{}, server{};
        local.sin_family = server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            close(fd);
            rfbClientCleanup(client);
            return;
        }
        client->sock = fd;
        client->listenSpecified = TRUE;
    }
    // rfbInitClient frees the client itself when it fails.
    if (!rfbInitClient(client, nullptr, nullptr)) return;
    client_ = client;
    if (pointer == Pointer::drawnByTheViewerUntold) {
        // libvncclient always names the pointer position with the cursor,
        // so it names neither, and this list names the cursor alone: Raw,
        // CopyRect, Hextile, the cursor and the desktop size, big-endian.
        // (Named once: libvncclient loses the mask of every shape but the
        // last, which a second list would have sent again.)
        const std::uint8_t encodings[] = {2, 0, 0, 5, 0,    0,    0,    0,    0,    0,    0,    1,
                                          0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0x11, 0xFF, 0xFF, 0xFF, 0x21};
        if (!WriteToRFBServer(client_, reinterpret_cast<const char*>(encodings), sizeof encodings))
            broken_ = true;
    }
}

LibVNCViewer::~LibVNCViewer() {
    if (!client_) return;
    // The picture's memory is the application's to free.
    free(client_->frameBuffer);
    client_->frameBuffer = nullptr;
    // So is the pointer shape it read, for a viewer that draws the pointer.
    std::free(client_->rcSource);
    client_->rcSource = nullptr;
    std::free(client_->rcMask);
    client_->rcMask = nullptr;
    rfbClientCleanup(client_);
}

namespace {
void noProgressLine(const char*, ...) {}
} // namespace

void LibVNCViewer::quietProgress() {
    rfbClientLog = &noProgressLine;
}

char* LibVNCViewer::password(rfbClient* client) {
    return strdup(viewerOf(client)->password_.c_str());
}

void LibVNCViewer::finishedUpdate(rfbClient* client) {
    ++viewerOf(client)->updates_;
}

std::string LibVNCViewer::desktopName() const {
    return client_ && client_->desktopName ? client_->desktopName : "";
}

void LibVNCViewer::gotClipboard(rfbClient* client, const char* text, int length) {
    viewerOf(client)->clipboards_.emplace_back(text, std::size_t(length));
}

void LibVNCViewer::gotPointerShape(rfbClient* client, int hotspotX, int hotspotY, int width, int height,
                                   int) {
    viewerOf(client)->pointerShape_ = PointerShape{width, height, hotspotX, hotspotY};
}

rfbBool LibVNCViewer::gotPointerPlace(rfbClient* client, int x, int y) {
    viewerOf(client)->pointerPlace_ = PointerPlace{x, y};
    return TRUE;
}

bool LibVNCViewer::nextUpdate(double seconds) {
    int wanted = updates_ + 1;
    return readUntil([&] { return updates_ >= wanted; }, seconds);
}

bool LibVNCViewer::readOne(double seconds) {
    if (!client_ || broken_) return false;
    long long wait = std::max(0LL, static_cast<long long>(seconds * 1e6));
    // libvncclient may have read ahead: what it holds is handled before
    // waiting on the socket, which would say nothing of it.
    int ready = client_->buffered > 0
                    ? 1
                    : WaitForMessage(client_, static_cast<unsigned>(std::min<long long>(wait, 100'000)));
    if (ready < 0 || (ready > 0 && !HandleRFBServerMessage(client_))) broken_ = true;
    return !broken_;
}

bool LibVNCViewer::readUntil(const std::function<bool()>& done, double seconds) {
    using Clock = std::chrono::steady_clock;
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!done()) {
        double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0 || !readOne(left)) return false;
    }
    return true;
}

bool LibVNCViewer::waitForEnd(double seconds) {
    readUntil([] { return false; }, seconds);
    return broken_;
}

bool LibVNCViewer::sendKey(std::uint32_t keysym, bool down) {
    return client_ && SendKeyEvent(client_, keysym, down ? TRUE : FALSE);
}

bool LibVNCViewer::sendPointer(int x, int y, int buttons) {
    return client_ && SendPointerEvent(client_, x, y, buttons);
}

bool LibVNCViewer::sendClipboard(const std::string& text) {
    std::string copy = text;
    return client_ && SendClientCutText(client_, copy.data(), static_cast<int>(copy.size()));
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
