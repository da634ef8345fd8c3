#pragma once

#include "rfb/FrameGeneration.h"
#include "rfb/FramebufferSource.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// A frame source whose picture the test sets. Each `show` hands out the new
// frame and advances the source's change counter (unless it was made
// without one, to stand for a source that sessions must poll); every call a
// session makes is counted.
//
// Every member may be called from any thread; `show` advances the counter,
// and so runs the sessions' watchers, on the caller's thread.
class CountingFrameSource final : public RemoteFramebufferServer::FramebufferSource {
  public:
    struct Options {
        std::string name = "Test Desktop";
        bool hasFrameGeneration = true;
    };

    explicit CountingFrameSource(RemoteFramebufferServer::FrameBuffer first);
    CountingFrameSource(RemoteFramebufferServer::FrameBuffer first, Options options);

    // The size of the frame now shown.
    int width() const override;
    int height() const override;
    std::string name() const override { return options_.name; }
    RemoteFramebufferServer::FrameBuffer snapshot() override;
    std::shared_ptr<RemoteFramebufferServer::FrameGeneration> frameGeneration() const override;
    RemoteFramebufferServer::FrameBuffer latestFrame() override;
    RemoteFramebufferServer::FrameBuffer wholeFrame() override;
    std::optional<RemoteFramebufferServer::CursorShape> cursorShape() const override;
    std::uint64_t cursorShapeChanges() const override;

    // What damageBetween answers from now on (none: the default, no hint);
    // the frames it was last asked about are kept.
    std::optional<std::vector<RemoteFramebufferServer::Rect>>
    damageBetween(const RemoteFramebufferServer::FrameBuffer& earlier,
                  const RemoteFramebufferServer::FrameBuffer& later) const override;
    void reportDamage(std::optional<std::vector<RemoteFramebufferServer::Rect>> damage);
    struct DamageAsked {
        RemoteFramebufferServer::FrameBuffer earlier;
        RemoteFramebufferServer::FrameBuffer later;
    };
    std::optional<DamageAsked> damageAsked() const;

    // A new picture; advances the counter when there is one.
    void show(RemoteFramebufferServer::FrameBuffer frame);
    // A new pointer shape (none to withdraw it); counts as a shape change.
    void setCursorShape(std::optional<RemoteFramebufferServer::CursorShape> shape);

    struct Calls {
        int snapshot = 0;
        int latestFrame = 0;
        int wholeFrame = 0;
        bool operator==(const Calls&) const = default;
    };
    Calls calls() const;

  private:
    const Options options_;
    const std::shared_ptr<RemoteFramebufferServer::FrameGeneration> generation_;
    mutable std::mutex mutex_;
    RemoteFramebufferServer::FrameBuffer frame_;
    std::optional<RemoteFramebufferServer::CursorShape> cursor_;
    std::uint64_t cursorChanges_ = 0;
    Calls calls_;
    std::optional<std::vector<RemoteFramebufferServer::Rect>> damage_;
    mutable std::optional<DamageAsked> damageAsked_;
};

} // namespace TestSupport
