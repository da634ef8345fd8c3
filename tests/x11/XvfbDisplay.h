#pragma once

#include "x11/X11Authority.h"

#include "OutsideProgram.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace LinuxTests {

// An Xvfb server of the test's own: on a display number that the server
// picks itself among the free ones (so tests running side by side never
// meet), accepting only the cookie in an authority file of its own. Started
// by the constructor, which returns once the server takes connections, and
// stopped by the destructor.
//
// A plain owner for the test's thread.
class XvfbDisplay {
  public:
    struct Options {
        int width = 640;
        int height = 480;
        // 16 or 24 bits per pixel (8: a screen of colour maps, which is
        // not captured).
        int depth = 24;
        // The MIT-SHM extension, for shared-memory images.
        bool sharedMemory = true;
        // The RandR extension, for screen size changes.
        bool randr = true;
        // The XTEST extension, for posting keyboard and pointer events.
        bool xtest = true;
        // The DAMAGE extension, which capture needs.
        bool damage = true;
        // A screen that `xrandr -s WxH` can resize, which Xvfb's own cannot:
        // served then by Xephyr, nested in a hidden Xvfb of its own.
        bool resizable = false;
    };

    // What a client program printed and how it ended.
    using Outcome = TestSupport::ProgramOutcome;

    // Throws std::runtime_error, with what Xvfb said, when the server does
    // not come up within 20 seconds.
    explicit XvfbDisplay(Options options);
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N".
    const std::string& name() const { return name_; }
    int number() const { return number_; }
    const std::string& authorityFile() const { return authorityFile_; }
    // The cookie the server accepts.
    const quenmire::x11::X11Authority& authority() const { return authority_; }
    pid_t pid() const { return pid_; }

    // Ends the server (SIGTERM, SIGKILL after 10 seconds) and waits for it,
    // and the hidden one of a resizable display. A second call does nothing.
    void stop();

    // Runs a client program such as xrandr against this display (DISPLAY
    // and XAUTHORITY set for it alone) and waits for it to end, within the
    // limit of every outside program a test runs.
    Outcome run(const std::vector<std::string>& arguments) const;

  private:
    // Starts an X server; its pid and display number.
    std::pair<pid_t, int> startServer(std::vector<std::string> argv, const std::string& hostDisplay);
    // One try: the display number once the server takes connections; none
    // when it did not within 20 seconds (its words are in the log file).
    std::optional<int> startServerOnce(std::vector<std::string> argv, const std::string& hostDisplay);
    void stopServer(pid_t& pid);

    std::string folder_;
    std::string authorityFile_;
    std::string logFile_;
    quenmire::x11::X11Authority authority_;
    std::string name_;
    int number_ = -1;
    pid_t pid_ = -1;
    pid_t hostPid_ = -1;
};

// A display number that nobody serves: no socket, no lock file. For tests
// of what a client meets at an empty display.
int unusedDisplayNumber();

// A display that takes connections and never answers them: a listening
// socket under an unused display's abstract name, which nobody accepts
// from. Closed by the destructor.
class SilentDisplay {
  public:
    SilentDisplay();
    ~SilentDisplay();
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    const std::string& name() const { return name_; }

  private:
    int socket_ = -1;
    std::string name_;
};

} // namespace LinuxTests
