#pragma once

#include "rfb/Clipboard.h"
#include "support/Clock.h"
#include "x11/X11Connection.h"

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quenmire::x11 {

// The X display's CLIPBOARD selection as the sessions' clipboard.
//
// A thread of its own, on a connection of its own, owns the selection for
// the text a viewer sets (SelectionOwner) and reads another client's text
// whenever XFixes says the selection has a new owner (SelectionReader); the
// text read is kept, once, and shared with every session (`content()`
// costs a lock; `currentText()` a copy besides), as is a text a viewer sets,
// the one object from the viewer's session to the selection. When the
// owner goes away and nobody takes its place, the clipboard holds no text;
// a read that fails (an owner silent for too long) leaves the text as it
// was. A text set
// through `setClipboard` is the current text at once, before the thread has
// taken the selection for it.
//
// When the connection is lost the thread ends: the clipboard keeps its last
// text and takes no more from the display.
//
// Threads: any thread may call every member; `stop()` (also the
// destructor) must not be called from the clipboard's own thread.
class X11Clipboard final : public rfb::Clipboard {
  public:
    // Throws X11Error when the connection is lost or the server has no
    // XFixes.
    explicit X11Clipboard(std::shared_ptr<X11Connection> connection,
                          support::Clock clock = support::uptimeSeconds);
    ~X11Clipboard() override;

    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    using rfb::Clipboard::setClipboard;
    // Keeps `content` itself as the current text and the text it owns the
    // selection for.
    void setClipboard(std::shared_ptr<const rfb::ClipboardContent> content) override;
    std::optional<std::string> currentText() override;
    // The same object from one change to the next.
    std::shared_ptr<const rfb::ClipboardContent> content() override;
    // Advanced for each text set and each text read from another client.
    std::shared_ptr<rfb::FrameGeneration> changes() const override;

    // Ends the thread and waits for it; the selection is let go. A second
    // call does nothing.
    void stop();

  private:
    struct Core;
    const std::shared_ptr<Core> core_;
    std::thread thread_;
};

} // namespace quenmire::x11
