#pragma once

#include "rfb/CaptureSource.h"
#include "rfb/Rect.h"
#include "support/Clock.h"
#include "support/WakeEvent.h"
#include "x11/X11Authority.h"
#include "x11/X11Connection.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

union _XEvent;

namespace quenmire::x11 {

class FrameStoragePool;
class X11ScreenReader;

// The screen of an X display as a frame source, driven by the server's
// change reports (XDamage): an unchanged screen costs no capture and no
// conversion, and a changed one is read only where it changed, the rest of
// the new picture being the previous one's pixels. The pictures leave the
// pointer out: its image comes from XFixes, its place from XI2's raw motion
// reports and, while sessions follow it, from looks at it, since a
// program's warp makes no report (a still pointer costs a look a second);
// sessions draw it in where a viewer is to see it. The screen's new size is followed
// when RandR changes it.
//
// Between `start()` and `stop()` a thread of the capture's own reads the
// server's reports and advances the frame generation, at most once per
// `frameInterval` and once the screen has been quiet for `quietSeconds` and
// a round trip to the server brings no further change, for a changed
// screen, a moved pointer or a changed image of it, or a new size. The
// pixels are read when a session asks for the latest frame after such a
// change, on the session's thread. A new picture never shares storage with
// an earlier one; an unchanged one is the same storage.
//
// A lost X server ends the capture: `onStopped` is told once, with an
// X11Lost, on the thread that found the loss; frames asked for afterwards
// are the last picture. The process goes on.
//
// Threads: every member may be called from any thread. Owned by a
// shared_ptr.
class X11ScreenCapture final : public rfb::CaptureSource,
                               public std::enable_shared_from_this<X11ScreenCapture> {
  public:
    struct Options {
        // The slowest the server may be to accept the connection.
        double answerSeconds = 5.0;
        // The shortest time between two changes reported to sessions. Well
        // below the period of a program that redraws 30 times a second, so
        // that the wait for the interval to pass never makes its next
        // picture late, or lets two of its pictures merge into one.
        double frameInterval = 1.0 / 60.0;
        // How long the screen must go without a new change before sessions
        // are told of the changes so far (but they are told at least once
        // per frame interval): what a program draws in one go, such as a
        // large picture that arrives in parts, is then read as one frame,
        // not as a half-drawn one followed by the rest. A round trip to the
        // server then shows whether drawing that it had not yet done when
        // the time was up goes on. (The round trip alone is not enough: a
        // program that has just sent a large part may take a moment more to
        // send the next, and at 1 ms a full-screen picture with a small
        // part after it was sent as two updates a quarter of the time.)
        double quietSeconds = 0.002;
        // How often the pointer's place is read while a session follows it
        // and it moves: a program that warps the pointer moves it without
        // the motion reports that a person's moves and viewers' input bring
        // at once. Each look that finds it where it was doubles the time to
        // the next, up to `pointerRestSeconds`: a still pointer costs one
        // look a second, and a warp after a long rest is seen within it.
        double pointerLookSeconds = 0.1;
        double pointerRestSeconds = 1.0;
        // Read through shared memory where the server takes it.
        bool sharedMemory = true;
        // The desktop's name for viewers; empty: the display's name.
        std::string name;
        support::Clock clock = support::uptimeSeconds;
    };

    // The pixels that changed from one frame to the next.
    struct Damage {
        // The frame before, by its storage; empty for a first picture. Held
        // weakly, so that its storage can be used again once nobody holds it;
        // whoever holds that frame finds it here.
        std::weak_ptr<const rfb::FrameBuffer::Bytes> previous;
        // Where the pictures may differ, within the new frame; the whole
        // frame for a first picture or a new size.
        std::vector<rfb::Rect> areas;
    };

    // Opens the display (see X11Connection::open) and checks that its screen
    // can be read and that the XDamage and XFixes extensions are there.
    // Throws X11Uncapturable saying what is missing from a server that
    // answered, and X11Error when the display cannot be opened at all.
    static std::shared_ptr<X11ScreenCapture>
    open(const std::string& display, const std::optional<X11Authority>& authority, Options options);
    static std::shared_ptr<X11ScreenCapture> open(const std::string& display,
                                                  const std::optional<X11Authority>& authority);
    ~X11ScreenCapture() override;

    int width() const override;
    int height() const override;
    std::string name() const override { return name_; }

    // The current picture, read where the server reported changes.
    rfb::FrameBuffer snapshot() override { return latestFrame(); }
    rfb::FrameBuffer latestFrame() override;
    std::shared_ptr<rfb::FrameGeneration> frameGeneration() const override { return generation_; }

    std::optional<rfb::CursorShape> cursorShape() const override;
    std::uint64_t cursorShapeChanges() const override;
    // Read when the pointer's image changes and, on a server with XI2, after
    // it moves; the change counter advances for either.
    std::optional<rfb::PointerPlace> pointerPlace() const override;
    // While a hold lives, the place is also read every `pointerLookSeconds`
    // to `pointerRestSeconds`.
    std::shared_ptr<void> followPointer() override;

    void start() override;
    void stop() override;
    StoppedAction onStopped() const override;
    void setOnStopped(StoppedAction action) override;

    // Where the latest frame differs from the one before it.
    Damage latestDamage() const;

    // The areas read anew from the frame after `earlier` up to `later`, when
    // both are among the recent frames; none otherwise.
    std::optional<std::vector<rfb::Rect>> damageBetween(const rfb::FrameBuffer& earlier,
                                                        const rfb::FrameBuffer& later) const override;

    // The connection, for its owner and Xwayland check.
    const std::shared_ptr<X11Connection>& connection() const { return connection_; }
    bool usesSharedMemory() const;

  private:
    struct Events;

    X11ScreenCapture(std::shared_ptr<X11Connection> connection, Options options);
    void watch(std::stop_token stop, std::shared_ptr<const support::WakeEvent> wake);
    // Reads the server's reports; true when sessions should look again.
    // `cursorTries`: how many more turns the pointer's new image is asked
    // for; 0 once read. `roundTrip`: first waits for the server to answer,
    // so that the reports of everything it did before are read too.
    // `lookAtPointer`: reads where the pointer is, whatever was reported.
    bool handleEvents(X11Connection& connection, int& cursorTries, bool roundTrip, bool lookAtPointer);
    bool handleEvent(_XDisplay* display, _XEvent& event, int& cursorTries);
    void lost(const std::string& reason);
    rfb::FrameBuffer capture();
    // Reads the pointer's image and place: whether either changed; none
    // when the server gave no image.
    std::optional<bool> readCursor(_XDisplay* display);
    // Reads where the pointer is: whether that changed.
    bool readPointerPlace(_XDisplay* display);
    // Storage for the next frame holding the current picture outside `areas`.
    std::unique_ptr<rfb::FrameBuffer::Bytes> nextStorage(const std::vector<rfb::Rect>& areas);
    // The next frame's pixels, `areas` read anew from the screen of
    // `width` × `height` (`whole`: all of it, so that nothing of an older
    // picture needs bringing up to date).
    std::unique_ptr<rfb::FrameBuffer::Bytes> read(_XDisplay* display, const std::vector<rfb::Rect>& areas,
                                                  bool whole, int width, int height);

    const std::shared_ptr<X11Connection> connection_;
    const Options options_;
    const std::string name_;
    const std::shared_ptr<rfb::FrameGeneration> generation_;

    // The reports the watching thread has read; guards nothing else and
    // calls nothing while held.
    mutable std::mutex stateMutex_;
    int width_ = 0;
    int height_ = 0;
    bool changed_ = true;
    bool resized_ = true;
    std::optional<rfb::CursorShape> cursor_;
    std::uint64_t cursorChanges_ = 0;
    std::optional<rfb::PointerPlace> place_;
    StoppedAction onStopped_;
    bool stopped_ = false;

    // One capture at a time, with what it builds on. Taken before the
    // connection's lock, never after it.
    mutable std::mutex captureMutex_;
    std::unique_ptr<X11ScreenReader> reader_;
    std::optional<rfb::FrameBuffer> current_;
    std::uint64_t frameNumber_ = 0;
    Damage damage_;
    const std::shared_ptr<FrameStoragePool> pool_;
    // A recent frame: its number, its storage (which names it for as long
    // as someone holds the frame) and the areas read anew for it.
    struct Read {
        std::uint64_t frame = 0;
        const rfb::FrameBuffer::Bytes* storage = nullptr;
        std::vector<rfb::Rect> areas;
    };
    // Newest last.
    std::deque<Read> history_;

    // The server's change reports: damage, region, extension event bases.
    std::unique_ptr<Events> events_;

    // Live holds of followPointer().
    std::atomic<int> followers_ = 0;

    std::mutex threadMutex_;
    // Rung to make the watching thread look again; shared with it, so that
    // it never outlives its descriptor.
    std::shared_ptr<const support::WakeEvent> wake_;
    std::jthread watcher_;
};

} // namespace quenmire::x11
