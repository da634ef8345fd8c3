#pragma once

#include "support/FileDescriptor.h"
#include "x11/X11Authority.h"
#include "x11/X11Error.h"
#include "x11/X11Lost.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

struct _XDisplay;

namespace quenmire::x11 {

// One Xlib connection to an X display that never takes the process down.
//
// Opening is bounded in time: the setup is first tried by hand (see
// X11Handshake), so a display that accepts and never answers fails within
// `answerSeconds` instead of hanging the caller in XOpenDisplay. The cookie
// is handed to Xlib for that one open only, under a lock, never through the
// environment.
//
// Xlib's default handlers end the process on a protocol error or a lost
// server. Here protocol errors go to X11ErrorTrap, and a lost server marks
// the connection lost through libX11's per-display exit handler, which
// returns into Xlib instead of exiting; from then on every `use` throws
// X11Lost, and `onLost` is told once, on the thread whose call found the
// loss, with no lock held.
//
// Threads: any thread may call every member. Xlib calls go through `use`,
// which holds the connection's lock; a body must not wait for events there
// (poll `fileDescriptor()` outside, then drain with XPending inside).
// Owned by a shared_ptr; the display is closed when the last owner goes.
class X11Connection {
  public:
    using LostAction = std::function<void(const std::string& reason)>;

    struct Options {
        // How long the server has to accept the setup.
        double answerSeconds = 5.0;
    };

    // Opens `display` with the cookie `authority`; with none, Xlib chooses
    // from XAUTHORITY or ~/.Xauthority as usual. Throws X11Error saying what
    // failed: a display name of no known form, nothing listening, no answer
    // in time, or the server refusing the connection.
    static std::shared_ptr<X11Connection> open(const std::string& display,
                                               const std::optional<X11Authority>& authority, Options options);
    static std::shared_ptr<X11Connection> open(const std::string& display,
                                               const std::optional<X11Authority>& authority);
    // Why `display` cannot be opened with the cookie Xlib chooses, in the
    // words of open's errors; none when it can. Opens it and closes it again
    // without installing the process's Xlib handlers, so that it may run
    // before a toolkit that installs its own.
    static std::optional<std::string> whyUnopenable(const std::string& display);
    // As whyUnopenable, and also why a toolkit could not draw its windows
    // there: a screen whose default visual is not TrueColor (one of colour
    // maps, such as an 8-bit one).
    static std::optional<std::string> whyNoWindows(const std::string& display);

    // libXi keeps one record of the displays that use it, and frees it when
    // the last of them closes, under a thread that may just then be adding
    // another one to it. A call that adds a connection to it (its first
    // XInput call) holds this lock and marks the connection with
    // joinedInputRecord(); such a connection closes under the lock too, and
    // no other connection ever waits for it. Taken last, after a
    // connection's own lock.
    static std::mutex& inputRecordLock();
    void joinedInputRecord() { joinedInputRecord_ = true; }
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    const std::string& displayName() const { return displayName_; }
    // The user owning the X server, from its local socket's credentials;
    // none for a TCP connection.
    std::optional<std::uint32_t> owner() const { return owner_; }
    // The X server is Xwayland, a Wayland compositor's.
    bool isXwayland() const { return isXwayland_; }
    // Readable when the server has sent something (or gone away).
    int fileDescriptor() const { return fileDescriptor_; }

    bool isLost() const { return lost_.load(); }
    // Called once when the connection is found lost; replaced by a later
    // call. Set it before the connection is shared with other threads.
    void setOnLost(LostAction action);

    // Closes the connection now; `use` throws from then on. Never reports a
    // loss. A second call does nothing. Waits for a `use` under way, and
    // asks the server to take everything sent so far.
    void close();
    // Gives the server up, from any thread, without the connection's lock:
    // whatever waits on it now returns, and every later call, as if the
    // connection were lost. For a stop that must not wait on a server that
    // does not answer; the connection is still to be closed.
    void abandon();

    // Runs `body(display)` under the connection's lock and returns what it
    // returns. Throws X11Lost when the connection is lost (before the call
    // or during it, reported first) and X11Error once it is closed.
    template <class Body> auto use(Body&& body) -> std::invoke_result_t<Body, _XDisplay*> {
        Turn turn(*this);
        if constexpr (std::is_void_v<std::invoke_result_t<Body, _XDisplay*>>) {
            body(display_);
            turn.finish();
        } else {
            auto result = body(display_);
            turn.finish();
            return result;
        }
    }

  private:
    // The connection's lock for one `use`: throws on entry when the
    // connection cannot be used, reports a loss found inside on the way out.
    class Turn {
      public:
        explicit Turn(X11Connection& connection);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        // Throws X11Lost when the body found the connection lost.
        void finish();

      private:
        X11Connection& connection_;
        std::unique_lock<std::mutex> lock_;
    };

    struct Handlers;
    friend struct Handlers;

    X11Connection(std::string displayName, _XDisplay* display);
    // With the connection's lock held: closes a display found lost by this
    // thread.
    void closeIfLostHere();
    // Closes the display, under inputRecordLock() where it joined libXi's record.
    void closeDisplay();
    std::string lostReason() const;
    void reportLoss();

    const std::string displayName_;
    _XDisplay* display_;
    int fileDescriptor_ = -1;
    // A second descriptor of the socket, for `abandon` to shut down: the
    // display's own is closed with it, and its number may be another file's.
    support::FileDescriptor socket_;
    std::optional<std::uint32_t> owner_;
    bool isXwayland_ = false;

    std::mutex mutex_;
    bool closed_ = false;
    // The thread whose Xlib call met the loss: Xlib leaves the display's
    // lock with it, so it alone can close the display.
    std::thread::id lostBy_;
    std::atomic<bool> lost_{false};
    std::atomic<bool> lossReported_{false};
    // Closes under inputRecordLock().
    std::atomic<bool> joinedInputRecord_{false};

    mutable std::mutex onLostMutex_;
    LostAction onLost_;
};

} // namespace quenmire::x11
