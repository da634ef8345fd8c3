#pragma once

#include "rfb/Clipboard.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace RemoteFramebufferServer {

// The clipboard text that one session passes both ways, and what keeps it
// from going in circles: the computer's text as last read, and the text the
// viewer is known to hold (sent to it, or received from it).
//
// Viewers commonly echo a ServerCutText back as ClientCutText. Latin-1 is
// lossy ("Привет" goes out as "??????"), so applying the echo would replace
// the computer's text with its mangled copy. A viewer text is therefore not
// applied when it equals the last ServerCutText as the viewer holds it, the
// computer's clipboard still holds the text that went out, and the trip
// changed that text. Anything else is the person at the viewer copying: a
// text the computer has moved away from, or one that went out unchanged,
// is applied.
//
// Threads: the session's reader calls `received`, the answering thread
// `changedForViewer`; one mutex guards the fields and every call on the
// clipboard, and nothing else is called while it is held.
class ClipboardExchange {
public:
    // `clipboard` may be null: nothing is sent, and viewer texts only update
    // the record of what the viewer holds.
    explicit ClipboardExchange(std::shared_ptr<Clipboard> clipboard);

    ClipboardExchange(const ClipboardExchange&) = delete;
    ClipboardExchange& operator=(const ClipboardExchange&) = delete;

    // A ClientCutText's text, already with line feeds only: it goes on the
    // computer's clipboard, unless it is the echo of what was last sent.
    void received(const std::string& text);

    // The Latin-1 bytes of a ServerCutText to send when the computer's text
    // has changed since the last read and the viewer does not hold it
    // already; none otherwise. Records the text as sent: the caller writes
    // it (after this returns, without the lock).
    std::optional<std::vector<std::uint8_t>> changedForViewer();

    // Changed computer texts converted for the viewer so far; a statistic.
    int normalisations() const;

    bool hasClipboard() const { return clipboard_ != nullptr; }
    // The clipboard's change counter (Clipboard::changes); none without a
    // clipboard or a counter.
    std::shared_ptr<FrameGeneration> changes() const { return clipboard_ ? clipboard_->changes() : nullptr; }

private:
    // With the lock held: whether `text` is only the viewer handing back the
    // computer's current text, mangled on the way out.
    bool isEcho(const std::string& text);

    const std::shared_ptr<Clipboard> clipboard_;

    mutable std::mutex clipboardLock_;
    std::optional<std::string> lastSentClipboard_;
    std::optional<std::string> lastReadClipboard_;
    int normalisations_ = 0;
    // The last ServerCutText as a viewer echoing it would send it back:
    // its Latin-1 bytes read as text. Forgotten once the viewer sends a text
    // of its own.
    std::optional<std::string> lastSentLatin1_;
};

} // namespace RemoteFramebufferServer
