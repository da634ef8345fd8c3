#include "rfb/ClipboardExchange.h"

#include "rfb/ClipboardText.h"

namespace RemoteFramebufferServer {

ClipboardExchange::ClipboardExchange(std::shared_ptr<Clipboard> clipboard) : clipboard_(std::move(clipboard)) {}

namespace {

// `text` as a viewer holds it once it has gone out as a ServerCutText.
std::string asViewerHoldsIt(const std::string& text) {
    return ClipboardText::lineFeedsOnly(ClipboardText::fromLatin1(ClipboardText::latin1(ClipboardText::toRFB(text))));
}

} // namespace

bool ClipboardExchange::isEcho(const std::string& text) {
    if (!lastSentLatin1_ || *lastSentLatin1_ != text || !clipboard_) return false;
    std::optional<std::string> current = clipboard_->currentText();
    return current && *current != text && asViewerHoldsIt(*current) == text;
}

void ClipboardExchange::received(const std::string& text) {
    std::lock_guard lock(clipboardLock_);
    if (isEcho(text)) return;
    if (clipboard_) clipboard_->setClipboard(text);
    lastSentClipboard_ = text;
    // The computer's clipboard now holds the viewer's text: the next read of
    // it is news again, and is weighed against lastSentClipboard_.
    lastReadClipboard_.reset();
    lastSentLatin1_.reset();
}

std::optional<std::vector<std::uint8_t>> ClipboardExchange::changedForViewer() {
    if (!clipboard_) return std::nullopt;
    std::lock_guard lock(clipboardLock_);
    std::optional<std::string> current = clipboard_->currentText();
    if (!current) return std::nullopt;
    if (lastReadClipboard_ == current) return std::nullopt;
    lastReadClipboard_ = current;
    ++normalisations_;
    std::string converted = ClipboardText::toRFB(*current);
    if (converted.empty()) return std::nullopt;
    if (lastSentClipboard_ == converted) return std::nullopt;
    std::vector<std::uint8_t> bytes = ClipboardText::latin1(converted);
    lastSentLatin1_ = asViewerHoldsIt(*current);
    lastSentClipboard_ = std::move(converted);
    return bytes;
}

int ClipboardExchange::normalisations() const {
    std::lock_guard lock(clipboardLock_);
    return normalisations_;
}

} // namespace RemoteFramebufferServer
