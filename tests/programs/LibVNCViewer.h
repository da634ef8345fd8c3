#pragma once

#include <cstdint>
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
    // Connects and logs in; `connected()` tells whether that worked. `from`,
    // when given, is the local IPv4 address the viewer connects from.
    explicit LibVNCViewer(const std::string& password, int port = 5900, const std::string& from = "");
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
    // The picture as the updates so far have drawn it.
    Picture picture() const;

  private:
    static char* password(_rfbClient* client);
    static void finishedUpdate(_rfbClient* client);

    std::string password_;
    _rfbClient* client_ = nullptr;
    int updates_ = 0;
};

} // namespace ProgramTests
