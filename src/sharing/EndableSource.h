#pragma once

#include "rfb/FramebufferSource.h"
#include "sharing/Uses.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>

namespace quenmire::sharing {

// The picture of a shared desktop as its sessions hold it, until the
// desktop goes away: from `end()` on, every frame asked for throws
// DesktopGone, which ends the session that asked, and the change counter is
// advanced so that sessions waiting for a change ask at once. Until then it
// passes everything on to the desktop's source.
//
// Threads: every member may be called from any thread.
class EndableSource final : public FramebufferSource {
  public:
    // What a session meets once the desktop has gone away.
    class DesktopGone : public std::exception {
      public:
        const char* what() const noexcept override { return "the shared desktop went away"; }
    };

    explicit EndableSource(std::shared_ptr<FramebufferSource> source);

    // Once; later calls do nothing.
    void end();
    bool ended() const { return ended_.load(); }

    int width() const override { return source_->width(); }
    int height() const override { return source_->height(); }
    std::string name() const override { return source_->name(); }
    FrameBuffer snapshot() override;
    std::shared_ptr<FrameGeneration> frameGeneration() const override { return source_->frameGeneration(); }
    FrameBuffer latestFrame() override;
    FrameBuffer wholeFrame() override;
    std::optional<std::vector<Rect>> damageBetween(const FrameBuffer& earlier,
                                                   const FrameBuffer& later) const override {
        return source_->damageBetween(earlier, later);
    }
    std::optional<CursorShape> cursorShape() const override { return source_->cursorShape(); }
    std::uint64_t cursorShapeChanges() const override { return source_->cursorShapeChanges(); }

  private:
    void check() const;

    const std::shared_ptr<FramebufferSource> source_;
    std::atomic<bool> ended_{false};
};

} // namespace quenmire::sharing
