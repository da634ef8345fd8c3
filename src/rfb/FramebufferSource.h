#pragma once

#include "rfb/CursorShape.h"
#include "rfb/FrameBuffer.h"
#include "rfb/PointerPlace.h"
#include "rfb/Rect.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenmire::rfb {

class FrameGeneration;

// What a session shows: the desktop's size and name and its frames.
//
// A source hands out new byte storage whenever the picture may have changed
// and never changes the bytes of a frame it has handed out: the engine takes
// a frame that shares the storage of the one it last sent as unchanged,
// without comparing them.
//
// Threads: every member may be called from any thread, by several sessions
// at once; an implementation guards its own state.
class FramebufferSource {
  public:
    virtual ~FramebufferSource() = default;

    // The desktop size in pixels and its name, as sent in ServerInit.
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual std::string name() const = 0;

    // The current picture.
    virtual FrameBuffer snapshot() = 0;

    // A counter that the source advances whenever the picture changes, which
    // waiting sessions watch; none (the default) means sessions look at the
    // source on a timer instead. A session reads it once, when it is built.
    virtual std::shared_ptr<FrameGeneration> frameGeneration() const { return nullptr; }

    // The newest picture for an incremental update; it may be one the source
    // already holds, and may have another size than the last one.
    virtual FrameBuffer latestFrame() { return snapshot(); }

    // A picture for a full update.
    virtual FrameBuffer wholeFrame() { return latestFrame(); }

    // Where `later` may differ from `earlier`, two frames of one size that
    // this source handed out, `earlier` first: outside these areas their
    // bytes are the same. Change detection then compares only there. None
    // (the default) when the source cannot tell, and whole frames are
    // compared; a source must never name less than what changed.
    virtual std::optional<std::vector<Rect>> damageBetween(const FrameBuffer& earlier,
                                                           const FrameBuffer& later) const {
        (void)earlier;
        (void)later;
        return std::nullopt;
    }

    // The pointer's shape, for a source that supplies one; `cursorShapeChanges`
    // grows by at least one whenever it changes. A source without shapes
    // keeps both defaults and the cursor pseudo-encoding is never sent.
    virtual std::optional<CursorShape> cursorShape() const { return std::nullopt; }
    virtual std::uint64_t cursorShapeChanges() const { return 0; }

    // Where the pointer is, for a source whose frames leave it out and that
    // follows it: the picture of a viewer that does not draw the pointer
    // itself gets cursorShape() drawn there. The source advances its change
    // counter when the pointer moves. None (the default): nothing is drawn.
    virtual std::optional<PointerPlace> pointerPlace() const { return std::nullopt; }

    // Asks the source to follow the pointer also where nothing reports its
    // moves (a program that warps it), for as long as the returned hold
    // lives; a session that draws the pointer holds one. Null (the default)
    // from a source that needs no asking.
    virtual std::shared_ptr<void> followPointer() { return nullptr; }
};

} // namespace quenmire::rfb
