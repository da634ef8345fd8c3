#include "rfb/ClipboardExchange.h"
#include "rfb/Uses.h"

namespace quenmire::rfb {

ClipboardExchange::ClipboardExchange(std::shared_ptr<Clipboard> clipboard, std::size_t maxBytes,
                                     std::function<void(const std::string& line)> onLog)
    : clipboard_(std::move(clipboard)), maxBytes_(maxBytes), onLog_(std::move(onLog)) {}

bool ClipboardExchange::fits(const ClipboardContent& content) const {
    // The conversion never makes a text longer in bytes: a text within the
    // limit goes out within it.
    return content.text().size() <= maxBytes_;
}

bool ClipboardExchange::isEcho(const std::string& text) {
    if (!lastSentEcho_ || *lastSentEcho_ != text || !clipboard_) return false;
    const std::shared_ptr<const ClipboardContent> current = clipboard_->content();
    return current && fits(*current) && current->text() != text && current->forViewers()->echo == text;
}

void ClipboardExchange::received(const std::string& text) {
    std::lock_guard lock(clipboardLock_);
    if (isEcho(text)) return;
    if (clipboard_) clipboard_->setClipboard(text);
    lastSentClipboard_ = std::make_shared<const std::string>(text);
    // The computer's clipboard now holds the viewer's text: the next read of
    // it is news again, and is weighed against lastSentClipboard_.
    lastReadClipboard_.reset();
    lastSentEcho_.reset();
}

std::shared_ptr<const std::vector<std::uint8_t>> ClipboardExchange::changedForViewer() {
    if (!clipboard_) return nullptr;
    std::optional<std::string> refusal;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    {
        std::lock_guard lock(clipboardLock_);
        std::shared_ptr<const ClipboardContent> current = clipboard_->content();
        if (!current) return nullptr;
        if (lastReadClipboard_ && lastReadClipboard_->sameText(*current)) return nullptr;
        lastReadClipboard_ = current;
        ++normalisations_;
        if (!fits(*current)) {
            if (current->firstRefusal())
                refusal = "the clipboard's text of " + std::to_string(current->text().size()) +
                          " bytes is not sent to viewers: a clipboard text may have at most " +
                          std::to_string(maxBytes_) + " bytes";
        } else {
            const std::shared_ptr<const ClipboardContent::ForViewers> converted = current->forViewers();
            if (converted->converted.empty()) return nullptr;
            if (lastSentClipboard_ && *lastSentClipboard_ == converted->converted) return nullptr;
            // Held through the one conversion that every session shares.
            lastSentClipboard_ = std::shared_ptr<const std::string>(converted, &converted->converted);
            lastSentEcho_ = std::shared_ptr<const std::string>(converted, &converted->echo);
            bytes = std::shared_ptr<const std::vector<std::uint8_t>>(converted, &converted->latin1);
        }
    }
    if (refusal && onLog_) onLog_(*refusal);
    return bytes;
}

int ClipboardExchange::normalisations() const {
    std::lock_guard lock(clipboardLock_);
    return normalisations_;
}

} // namespace quenmire::rfb
