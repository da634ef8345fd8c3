#include "MemoryClipboard.h"

namespace TestSupport {

void MemoryClipboard::setClipboard(const std::string& text) {
    std::lock_guard lock(mutex_);
    text_ = text;
    viewerTexts_.push_back(text);
}

std::optional<std::string> MemoryClipboard::currentText() {
    std::lock_guard lock(mutex_);
    ++reads_;
    return text_;
}

void MemoryClipboard::copy(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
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
