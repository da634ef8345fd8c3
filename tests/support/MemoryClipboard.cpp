/*
 * Holds one shared content object that viewers and the test replace in turn, and records viewer
 * texts and reads under a mutex. Both setters swap the content first and advance the optional
 * change counter after unlocking, so a watcher can read the clipboard without deadlock.
 */
#include "MemoryClipboard.h"

namespace TestSupport {

std::shared_ptr<MemoryClipboard> MemoryClipboard::counting() {
    auto clipboard = std::make_shared<MemoryClipboard>();
    clipboard->changes_ = std::make_shared<quenmire::rfb::FrameGeneration>();
    return clipboard;
}

void MemoryClipboard::setClipboard(std::shared_ptr<const quenmire::rfb::ClipboardContent> content) {
    {
        std::lock_guard lock(mutex_);
        // The text is recorded before `content` is moved from; `content` must not be null.
        viewerTexts_.push_back(content->text());
        content_ = std::move(content);
    }
    if (changes_) changes_->advance();
}

std::optional<std::string> MemoryClipboard::currentText() {
    // Goes through content(), which takes the lock and counts the read, so this method must do
    // neither itself.
    const auto current = content();
    return current ? std::optional<std::string>(current->text()) : std::nullopt;
}

std::shared_ptr<const quenmire::rfb::ClipboardContent> MemoryClipboard::content() {
    std::lock_guard lock(mutex_);
    ++reads_;
    return content_;
}

void MemoryClipboard::copy(std::optional<std::string> text) {
    {
        std::lock_guard lock(mutex_);
        content_ = text ? std::make_shared<const quenmire::rfb::ClipboardContent>(std::move(*text)) : nullptr;
    }
    if (changes_) changes_->advance();
}

std::vector<std::string> MemoryClipboard::viewerTexts() const {
    std::lock_guard lock(mutex_);
    return viewerTexts_;
}

int MemoryClipboard::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

} // namespace TestSupport
