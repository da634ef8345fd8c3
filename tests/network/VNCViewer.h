#pragma once

#include "rfb/FrameBuffer.h"
#include "rfb/FramePixel.h"

#include "Eventually.h"

#include <rfb/rfbclient.h>

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

namespace TestSupport {

// A real viewer: Debian's libvncclient connected to a server on loopback
// with a password, asking for CopyRect, Hextile and Raw in 32-bit pixels
// (red, green, blue in the low three bytes). What the library logs is
// collected in `libraryLines()`, for all viewers of the process together.
//
// One viewer belongs to one thread; different viewers may run on different
// threads at once.
class VNCViewer {
  public:
    VNCViewer(std::uint16_t port, std::string password, const std::string& host = "127.0.0.1")
        : password_(std::move(password)) {
        installLog();
        client_ = rfbGetClient(8, 3, 4);
        std::free(client_->serverHost);
        client_->serverHost = strdup(host.c_str());
        client_->serverPort = port;
        client_->appData.encodingsString = "copyrect hextile raw";
        client_->GetPassword = &VNCViewer::givePassword;
        client_->FinishedFrameBufferUpdate = &VNCViewer::finishedUpdate;
        client_->GotXCutText = &VNCViewer::gotText;
        rfbClientSetClientData(client_, tag(), this);
    }
    // The library leaves the picture's memory to its user.
    ~VNCViewer() {
        if (!client_) return;
        std::free(client_->frameBuffer);
        client_->frameBuffer = nullptr;
        // So is the pointer shape it read, for a viewer that draws the pointer.
        std::free(client_->rcSource);
        client_->rcSource = nullptr;
        std::free(client_->rcMask);
        client_->rcMask = nullptr;
        rfbClientCleanup(client_);
    }
    VNCViewer(const VNCViewer&) = delete;
    VNCViewer& operator=(const VNCViewer&) = delete;

    // Names the cursor pseudo-encoding, as a viewer that draws the pointer
    // itself does, so that the server leaves it out of the picture; before
    // connect().
    void drawsThePointerItself() { client_->appData.useRemoteCursor = TRUE; }

    // The handshake; false when the server refused or the connection failed.
    bool connect() {
        if (rfbInitClient(client_, nullptr, nullptr)) return true;
        client_ = nullptr; // the library freed it
        return false;
    }

    // Handles the server's messages until `done` holds; false when the
    // connection ended or 10 seconds passed first.
    bool serveUntil(const std::function<bool()>& done) {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            int waiting = waitForMessage();
            if (waiting < 0) return false;
            if (waiting > 0 && !HandleRFBServerMessage(client_)) return false;
        }
        return true;
    }

    // Whether the server has ended the connection, waiting up to 10 seconds.
    bool seesTheEnd() {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < giveUp) {
            int waiting = waitForMessage();
            if (waiting < 0) return true;
            if (waiting > 0 && !HandleRFBServerMessage(client_)) return true;
        }
        return false;
    }

    // Whether a message is there to handle: libvncclient may have read
    // ahead, and what it holds is handled before waiting on the socket.
    int waitForMessage() { return client_->buffered > 0 ? 1 : WaitForMessage(client_, 50'000); }

    // Asks for an update of the whole screen (incremental or not).
    bool request(bool incremental) {
        return SendFramebufferUpdateRequest(client_, 0, 0, client_->width, client_->height, incremental);
    }

    // A KeyEvent: the keysym pressed (true) or released.
    bool key(std::uint32_t keysym, bool down) { return SendKeyEvent(client_, keysym, down ? TRUE : FALSE); }

    // A ClientCutText with `latin1`, as the viewer's own clipboard changed.
    bool sendText(const std::string& latin1) {
        std::string text = latin1;
        return SendClientCutText(client_, text.data(), static_cast<int>(text.size()));
    }
    // The text of the server's last ServerCutText, as the library passed it.
    const std::string& receivedText() const { return receivedText_; }

    int updates() const { return updates_; }
    std::string desktopName() const { return client_->desktopName ? client_->desktopName : ""; }
    int width() const { return client_->width; }
    int height() const { return client_->height; }
    // The red, green and blue bytes the viewer shows at (x, y).
    std::uint32_t rgb(int x, int y) const {
        const std::uint8_t* pixel =
            client_->frameBuffer + (static_cast<std::size_t>(y) * client_->width + x) * 4;
        return std::uint32_t(pixel[0]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[2];
    }

    // Whether the viewer's picture has the size of `frame` and its colours
    // in every pixel.
    bool shows(const quenmire::rfb::FrameBuffer& frame) const {
        if (frame.width() != width() || frame.height() != height()) return false;
        namespace FramePixel = quenmire::rfb::FramePixel;
        const auto& bytes = frame.bytes();
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const std::uint32_t pixel = FramePixel::read(
                    &bytes[(static_cast<std::size_t>(y) * frame.width() + x) * FramePixel::size]);
                if (rgb(x, y) != (pixel & FramePixel::colourBits)) return false;
            }
        }
        return true;
    }

    static Lines& libraryLines() {
        static Lines lines;
        return lines;
    }

  private:
    static void* tag() {
        static int tag;
        return &tag;
    }
    static VNCViewer& of(rfbClient* client) {
        return *static_cast<VNCViewer*>(rfbClientGetClientData(client, tag()));
    }
    static char* givePassword(rfbClient* client) { return strdup(of(client).password_.c_str()); }
    static void finishedUpdate(rfbClient* client) { ++of(client).updates_; }
    static void gotText(rfbClient* client, const char* text, int length) {
        of(client).receivedText_.assign(text, static_cast<std::size_t>(length));
    }

    static void record(const char* format, ...) {
        char line[1024];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
        libraryLines().add(line);
    }
    static void installLog() {
        static std::once_flag once;
        std::call_once(once, [] {
            rfbClientLog = &VNCViewer::record;
            rfbClientErr = &VNCViewer::record;
        });
    }

    const std::string password_;
    rfbClient* client_ = nullptr;
    int updates_ = 0;
    std::string receivedText_;
};

} // namespace TestSupport
