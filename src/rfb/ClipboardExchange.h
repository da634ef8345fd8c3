#pragma once

#include "rfb/Clipboard.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quenmire::rfb {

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
// A computer text longer than the longest text a viewer may send is not
// sent either; the first session to meet it logs that once for all. Both
// limits count what goes on the wire, Latin-1 bytes, so that the longest
// text a viewer may send reaches every other viewer.
//
// Threads: the session's reader calls `received`, the answering thread
// `changedForViewer`; one mutex guards the fields and every call on the
// clipboard, and nothing else is called while it is held.
class ClipboardExchange {
  public:
    // The longest clipboard text that goes either way as the listener
    // builds sessions: 8 MiB.
    static constexpr std::size_t defaultMaxBytes = 8'388'608;

    // `clipboard` may be null: nothing is sent, and viewer texts only update
    // the record of what the viewer holds. `maxBytes`: the longest text sent
    // (in the ServerCutText's Latin-1 bytes). `onLog` (may be empty) is told
    // of a text too long to send.
    explicit ClipboardExchange(std::shared_ptr<Clipboard> clipboard, std::size_t maxBytes = defaultMaxBytes,
                               std::function<void(const std::string& line)> onLog = {});

    ClipboardExchange(const ClipboardExchange&) = delete;
    ClipboardExchange& operator=(const ClipboardExchange&) = delete;

    // A ClientCutText's text, already with line feeds only: it goes on the
    // computer's clipboard, unless it is the echo of what was last sent.
    // The clipboard, and this record of what the viewer holds, keep the
    // text itself.
    void received(std::string text);

    // The Latin-1 bytes of a ServerCutText to send when the computer's text
    // has changed since the last read and the viewer does not hold it
    // already; null otherwise. Records the text as sent: the caller writes
    // it (after this returns, without the lock). The bytes are shared with
    // every other session sending the same text.
    std::shared_ptr<const std::vector<std::uint8_t>> changedForViewer();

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
    // Whether `content` is short enough to send.
    bool fits(const ClipboardContent& content) const;

    const std::shared_ptr<Clipboard> clipboard_;
    const std::size_t maxBytes_;
    const std::function<void(const std::string& line)> onLog_;

    // The texts are held through the content or the conversion that every
    // session shares, so that a session keeps no copies of its own.
    mutable std::mutex clipboardLock_;
    std::shared_ptr<const std::string> lastSentClipboard_;
    std::shared_ptr<const ClipboardContent> lastReadClipboard_;
    int normalisations_ = 0;
    // The last ServerCutText's bytes, which a viewer echoing it sends back
    // read as text. Forgotten once the viewer sends a text of its own.
    std::shared_ptr<const std::vector<std::uint8_t>> lastSentLatin1_;
};

} // namespace quenmire::rfb
