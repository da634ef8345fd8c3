#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _rfbClient;

namespace ProgramTests {

// A picture as a viewer holds it: red, green and blue for every pixel, rows
// top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    bool operator==(const Picture&) const = default;
};

// A real viewer: Debian's libvncclient, connected to 127.0.0.1:5900 with a
// password, asking for 32-bit true colour. libvncclient asks for a whole
// picture first and for an incremental update after every update it has
// read. Used by one thread.
class LibVNCViewer {
  public:
    // Who draws the pointer: the server, into the picture (a viewer that
    // does not name the cursor pseudo-encoding), or the viewer, from the
    // shape the server sends. `drawnByTheViewer` names it with the pointer
    // position pseudo-encoding, as libvncclient does, and is told where the
    // pointer is; `drawnByTheViewerUntold` names it alone, as TigerVNC's
    // viewer does.
    enum class Pointer { inThePicture, drawnByTheViewer, drawnByTheViewerUntold };

    // Connects and logs in; `connected()` tells whether that worked. `from`,
    // when given, is the local IPv4 address the viewer connects from.
    explicit LibVNCViewer(const std::string& password, int port = 5900, const std::string& from = "",
                          Pointer pointer = Pointer::inThePicture);
    LibVNCViewer(const std::string& password, Pointer pointer) : LibVNCViewer(password, 5900, "", pointer) {}
    ~LibVNCViewer();

    LibVNCViewer(const LibVNCViewer&) = delete;
    LibVNCViewer& operator=(const LibVNCViewer&) = delete;

    bool connected() const { return client_ != nullptr; }
    // Keeps libvncclient's progress lines (not its errors) out of the test's
    // output from now on, for tests that run many viewers.
    static void quietProgress();
    std::string desktopName() const;

    // Reads the server's messages until one more framebuffer update has been
    // read whole; false when none came within `seconds` or the connection
    // broke.
    bool nextUpdate(double seconds = 30);
    // How many framebuffer updates have been read whole.
    int updates() const { return updates_; }
    // The picture as the updates so far have drawn it.
    Picture picture() const;

    // Reads the server's messages until `done()` holds; false when it did
    // not within `seconds` or the connection broke.
    bool readUntil(const std::function<bool()>& done, double seconds = 30);
    // Reads until the server ends the connection; false when it is still
    // open after `seconds`.
    bool waitForEnd(double seconds = 30);

    // A KeyEvent, a PointerEvent (RFB button mask) and a ClientCutText.
    bool sendKey(std::uint32_t keysym, bool down);
    bool sendPointer(int x, int y, int buttons);
    bool sendClipboard(const std::string& text);
    // The text of the last ServerCutText read; none before the first.
    std::optional<std::string> clipboard() const {
        return clipboards_.empty() ? std::nullopt : std::optional(clipboards_.back());
    }
    // The texts of every ServerCutText read, in order.
    const std::vector<std::string>& clipboards() const { return clipboards_; }

    // The pointer shape last read (cursor pseudo-encoding): its size and hot
    // spot; none before the first.
    struct PointerShape {
        int width = 0;
        int height = 0;
        int hotspotX = 0;
        int hotspotY = 0;
        bool operator==(const PointerShape&) const = default;
    };
    const std::optional<PointerShape>& pointerShape() const { return pointerShape_; }
    // The pointer's place last read (pointer position pseudo-encoding);
    // none before the first.
    struct PointerPlace {
        int x = 0;
        int y = 0;
        bool operator==(const PointerPlace&) const = default;
    };
    const std::optional<PointerPlace>& pointerPlace() const { return pointerPlace_; }

  private:
    static char* password(_rfbClient* client);
    static void finishedUpdate(_rfbClient* client);
    static void gotClipboard(_rfbClient* client, const char* text, int length);
    static void gotPointerShape(_rfbClient* client, int hotspotX, int hotspotY, int width, int height,
                                int bytesPerPixel);
    static std::int8_t gotPointerPlace(_rfbClient* client, int x, int y);
    // Reads one message when one comes within `seconds`; false when the connection broke.
    bool readOne(double seconds);

    std::string password_;
    _rfbClient* client_ = nullptr;
    int updates_ = 0;
    std::vector<std::string> clipboards_;
    std::optional<PointerShape> pointerShape_;
    std::optional<PointerPlace> pointerPlace_;
    bool broken_ = false;
};

} // namespace ProgramTests
