#include "rfb/ClipboardExchange.h"

#include "rfb/ClipboardText.h"

namespace quenmire::rfb {

ClipboardExchange::ClipboardExchange(std::shared_ptr<Clipboard> clipboard, std::size_t maxBytes,
                                     std::function<void(const std::string& line)> onLog)
    : clipboard_(std::move(clipboard)), maxBytes_(maxBytes), onLog_(std::move(onLog)) {}

bool ClipboardExchange::fits(const ClipboardContent& content) const {
    // The conversion never makes a text longer in bytes: a text within the
    // limit in UTF-8 goes out within it, and only a longer one is counted.
    return content.text().size() <= maxBytes_ || content.serverCutTextSize() <= maxBytes_;
}

bool ClipboardExchange::isEcho(const std::string& text) {
    if (!lastSentLatin1_ || !ClipboardText::latin1ReadsAs(*lastSentLatin1_, text) || !clipboard_)
        return false;
    const std::shared_ptr<const ClipboardContent> current = clipboard_->content();
    // The bytes went out with line feeds only, so that read back they are
    // the viewer's text as its session gives it, line breaks and all.
    return current && fits(*current) && current->text() != text &&
           ClipboardText::latin1ReadsAs(current->forViewers()->latin1, text);
}

void ClipboardExchange::received(std::string text) {
    std::lock_guard lock(clipboardLock_);
    if (isEcho(text)) return;
    const auto content = std::make_shared<const ClipboardContent>(std::move(text));
    if (clipboard_) clipboard_->setClipboard(content);
    lastSentClipboard_ = std::shared_ptr<const std::string>(content, &content->text());
    // The computer's clipboard now holds the viewer's text: the next read of
    // it is news again, and is weighed against lastSentClipboard_.
    lastReadClipboard_.reset();
    lastSentLatin1_.reset();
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
        // The viewer's own text, kept by the clipboard as it came: the
        // viewer holds it, and it need not be converted to know that.
        if (lastSentClipboard_.get() == &current->text()) return nullptr;
        if (!fits(*current)) {
            if (current->firstRefusal())
                refusal = "the clipboard's text of " + std::to_string(current->serverCutTextSize()) +
                          " bytes is not sent to viewers: a clipboard text may have at most " +
                          std::to_string(maxBytes_) + " bytes";
        } else {
            const std::shared_ptr<const ClipboardContent::ForViewers> converted = current->forViewers();
            if (converted->converted->empty()) return nullptr;
            if (lastSentClipboard_ && *lastSentClipboard_ == *converted->converted) return nullptr;
            lastSentClipboard_ = converted->converted;
            // Held through the one conversion that every session shares.
            lastSentLatin1_ = bytes =
                std::shared_ptr<const std::vector<std::uint8_t>>(converted, &converted->latin1);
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
