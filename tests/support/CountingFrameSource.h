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
class CountingFrameSource final : public quenmire::rfb::FramebufferSource {
  public:
    struct Options {
        std::string name = "Test Desktop";
        bool hasFrameGeneration = true;
    };

    explicit CountingFrameSource(quenmire::rfb::FrameBuffer first);
    CountingFrameSource(quenmire::rfb::FrameBuffer first, Options options);

    // The size of the frame now shown.
    int width() const override;
    int height() const override;
    std::string name() const override { return options_.name; }
    quenmire::rfb::FrameBuffer snapshot() override;
    std::shared_ptr<quenmire::rfb::FrameGeneration> frameGeneration() const override;
    quenmire::rfb::FrameBuffer latestFrame() override;
    quenmire::rfb::FrameBuffer wholeFrame() override;
    std::optional<quenmire::rfb::CursorShape> cursorShape() const override;
    std::uint64_t cursorShapeChanges() const override;
    std::optional<quenmire::rfb::PointerPlace> pointerPlace() const override;

    // What damageBetween answers from now on (none: the default, no hint);
    // the frames it was last asked about are kept.
    std::optional<std::vector<quenmire::rfb::Rect>>
    damageBetween(const quenmire::rfb::FrameBuffer& earlier,
                  const quenmire::rfb::FrameBuffer& later) const override;
    void reportDamage(std::optional<std::vector<quenmire::rfb::Rect>> damage);
    struct DamageAsked {
        quenmire::rfb::FrameBuffer earlier;
        quenmire::rfb::FrameBuffer later;
    };
    std::optional<DamageAsked> damageAsked() const;

    // A new picture; advances the counter when there is one.
    void show(quenmire::rfb::FrameBuffer frame);
    // A new pointer shape (none to withdraw it); counts as a shape change.
    void setCursorShape(std::optional<quenmire::rfb::CursorShape> shape);
    // The pointer moved (none: where it is is not known); advances the
    // counter when there is one.
    void movePointer(std::optional<quenmire::rfb::PointerPlace> place);

    struct Calls {
        int snapshot = 0;
        int latestFrame = 0;
        int wholeFrame = 0;
        bool operator==(const Calls&) const = default;
    };
    Calls calls() const;

  private:
    const Options options_;
    const std::shared_ptr<quenmire::rfb::FrameGeneration> generation_;
    mutable std::mutex mutex_;
    quenmire::rfb::FrameBuffer frame_;
    std::optional<quenmire::rfb::CursorShape> cursor_;
    std::uint64_t cursorChanges_ = 0;
    std::optional<quenmire::rfb::PointerPlace> place_;
    Calls calls_;
    std::optional<std::vector<quenmire::rfb::Rect>> damage_;
    mutable std::optional<DamageAsked> damageAsked_;
};

} // namespace TestSupport
