#pragma once

#include "desktop/LinuxDesktopSharer.h"
#include "rfb/CaptureSource.h"
#include "rfb/Clipboard.h"
#include "rfb/InputSink.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quenmire::desktop {

// An opened X11 desktop as both programs serve it, assembled from what the
// desktop sharer opened: its picture, its keys and pointer behind the key
// filter (so that no viewer's Ctrl+Alt+Delete or lock key reaches the X
// server), and its clipboard.
//
// It is what stops serving when the desktop goes away. From `lose()` (the
// capture ended by itself: the X server went away) or `stop()` on, every
// frame asked for throws DesktopGone, which ends the session that asked,
// and the change counter is advanced so that sessions waiting for a change
// ask at once. A loss is told once, to whoever set `onStopped` by then;
// `stop()` also closes the capture, the input and the clipboard.
//
// Threads: every member may be called from any thread; `onStopped` is
// called without the lock held, on the thread that reported the loss.
class SharedDesktop final : public rfb::CaptureSource {
  public:
    // How long a stop waits for the X server to take what it is sent.
    static constexpr double stopAnswerSeconds = 0.5;

    // What a session meets once the desktop has gone away.
    class DesktopGone : public std::exception {
      public:
        const char* what() const noexcept override { return "the shared desktop went away"; }
    };

    // Owns closing what `opened` holds.
    explicit SharedDesktop(LinuxDesktopSharer::Desktop opened);

    // The X display it shows.
    const std::string& display() const { return opened_.display; }
    // Where viewers' keys and pointer go; none: view-only.
    const std::shared_ptr<rfb::InputSink>& input() const { return input_; }
    // None: no clipboard.
    const std::shared_ptr<rfb::Clipboard>& clipboard() const { return opened_.served.clipboard; }

    // The desktop went away by itself, `why` says how. After a stop, or a
    // loss before, it does nothing.
    void lose(const std::string& why);
    // Why it was lost; none while it lasts, or after a stop alone.
    std::optional<std::string> lost() const;

    int width() const override { return opened_.served.source->width(); }
    int height() const override { return opened_.served.source->height(); }
    std::string name() const override { return opened_.served.source->name(); }
    rfb::FrameBuffer snapshot() override;
    std::shared_ptr<rfb::FrameGeneration> frameGeneration() const override {
        return opened_.served.source->frameGeneration();
    }
    rfb::FrameBuffer latestFrame() override;
    rfb::FrameBuffer wholeFrame() override;
    std::optional<std::vector<rfb::Rect>> damageBetween(const rfb::FrameBuffer& earlier,
                                                        const rfb::FrameBuffer& later) const override {
        return opened_.served.source->damageBetween(earlier, later);
    }
    std::optional<rfb::CursorShape> cursorShape() const override {
        return opened_.served.source->cursorShape();
    }
    std::uint64_t cursorShapeChanges() const override { return opened_.served.source->cursorShapeChanges(); }
    std::optional<rfb::PointerPlace> pointerPlace() const override {
        return opened_.served.source->pointerPlace();
    }
    std::shared_ptr<void> followPointer() override { return opened_.served.source->followPointer(); }

    // It was opened and its capture started before it was handed over:
    // only a loss since then fails it, with `why`.
    void start() override;
    // Ends its sessions and closes the capture, the input and the
    // clipboard. Once; may wait for the capture's own thread. Waits for the
    // X server `stopAnswerSeconds` at most: past that it is given up
    // (LinuxDesktopSharer::Desktop::abandon), so that a server that has
    // stopped answering never holds up the stop of the program.
    void stop() override;
    StoppedAction onStopped() const override;
    void setOnStopped(StoppedAction action) override;

  private:
    // Has sessions waiting for a change ask for a frame, which ends them.
    void wakeSessions() const;
    void check() const;

    const LinuxDesktopSharer::Desktop opened_;
    const std::shared_ptr<rfb::InputSink> input_;

    mutable std::mutex lock_; // guards the fields below
    // Set under the lock; read by every frame without it.
    std::atomic<bool> ended_{false};
    bool closed_ = false;
    std::optional<std::string> lost_;
    StoppedAction onStopped_;
};

} // namespace quenmire::desktop
