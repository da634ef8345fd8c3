#pragma once

#include <memory>

namespace quenmire::rfb {

class Clipboard;
class FramebufferSource;
class InputSink;

// What a viewer is served: the picture it is shown, where its keys and
// pointer go, and the clipboard it shares. Every holder of a viewer's
// desktop (a session, an admission, a sharing attempt) keeps these three
// together in this one value. Compared by the objects it names. A value;
// any thread may use its own copy.
struct ServedDesktop {
    // The picture; a holder says whether it may be absent.
    std::shared_ptr<FramebufferSource> source = nullptr;
    // None: the viewer's key and pointer events are dropped (view-only).
    std::shared_ptr<InputSink> input = nullptr;
    // None: no clipboard text passes in either direction.
    std::shared_ptr<Clipboard> clipboard = nullptr;

    bool operator==(const ServedDesktop&) const = default;
};

} // namespace quenmire::rfb
