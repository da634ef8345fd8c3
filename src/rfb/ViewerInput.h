#pragma once

#include "rfb/ClipboardExchange.h"
#include "rfb/InputSink.h"
#include "rfb/OwnPointer.h"
#include "rfb/ViewerMessage.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace quenmire::rfb {

// Where one session's key, pointer and clipboard messages take effect, at
// once as they are read, behind the session's input gate. Once the session
// has ended its input, nothing more reaches the sink or the clipboard, so a
// reader still running after the end cannot press a key that has already
// been released.
//
// Shared (through a shared_ptr) by the session and its reader thread, which
// may outlive the session's serving. Threads: `apply` from the one thread
// that reads the viewer's messages, `end` once from the session's thread.
// The gate is held for each whole application; lock order: the gate, then
// the clipboard's lock.
class ViewerInput {
  public:
    // `input` is this viewer's sink (null: key and pointer events are
    // dropped). `ownPointer`, when given, records each pointer event that
    // reaches the sink, before the sink has it.
    ViewerInput(std::shared_ptr<InputSink> input, std::shared_ptr<ClipboardExchange> clipboard,
                std::shared_ptr<OwnPointer> ownPointer = nullptr);

    ViewerInput(const ViewerInput&) = delete;
    ViewerInput& operator=(const ViewerInput&) = delete;

    // Applies a key, pointer or clipboard message; an update message is not
    // its business and is left alone, and so is everything after `end`. A
    // clipboard text is taken from the message, not copied.
    void apply(ViewerMessage message);

    // Serving has ended: later messages are dropped, then every key and
    // button the viewer still holds is released. Call it once.
    void end();

    // Whether serving has ended; the reader stops reading then. Cheap: no
    // lock.
    bool ended() const;

  private:
    const std::shared_ptr<InputSink> input_;
    const std::shared_ptr<ClipboardExchange> clipboard_;
    const std::shared_ptr<OwnPointer> ownPointer_;

    mutable std::mutex inputGate_;
    // Set under the gate, read without it.
    std::atomic<bool> inputEnded_ = false;
};

} // namespace quenmire::rfb
