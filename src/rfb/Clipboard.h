#pragma once

#include "rfb/ClipboardContent.h"

#include <memory>
#include <optional>
#include <string>

namespace quenmire::rfb {

class FrameGeneration;

// The computer's clipboard, as text in UTF-8.
//
// A session makes both calls under its own clipboard lock, and asks
// `currentText()` before answering every update request, so it must be cheap
// while the clipboard has not changed. An implementation may carry out the
// platform write later or on another thread, but `currentText()` returns a
// text set through `setClipboard` at once, even before that write lands, so
// that a session never sends a viewer's own text back to it as news.
//
// Threads: any thread may call either member.
class Clipboard {
  public:
    virtual ~Clipboard() = default;

    // Puts a viewer's text, already converted to line feeds, on the
    // clipboard; `content` is never null. A clipboard that can hold large
    // texts keeps `content` itself, and gives it back from `content()`, so
    // that the text is held once between the viewer's session, the
    // clipboard and the sessions that send it on.
    virtual void setClipboard(std::shared_ptr<const ClipboardContent> content) = 0;
    void setClipboard(std::string text) {
        setClipboard(std::make_shared<const ClipboardContent>(std::move(text)));
    }

    // The clipboard's text, or none when it holds no text.
    virtual std::optional<std::string> currentText() = 0;

    // The clipboard's text as sessions share it; none when it holds no
    // text. A clipboard that can hold large texts gives the same object for
    // as long as its text is unchanged, so that every session sends the one
    // conversion of it; by default each call wraps a new copy.
    virtual std::shared_ptr<const ClipboardContent> content() {
        std::optional<std::string> text = currentText();
        return text ? std::make_shared<const ClipboardContent>(std::move(*text)) : nullptr;
    }

    // A counter that the clipboard advances whenever its text may have
    // changed, which sessions waiting for a change watch; none (the default)
    // means they look at the text on a timer instead. A session reads it
    // once, when it is built.
    virtual std::shared_ptr<FrameGeneration> changes() const { return nullptr; }
};

} // namespace quenmire::rfb
