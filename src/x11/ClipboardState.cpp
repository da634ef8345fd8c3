/*
 * Keeps the current clipboard text beside the one waiting to be written, and counts writes to
 * recognise reads that were overtaken.
 */
#include "x11/ClipboardState.h"

#include <utility>

namespace quenmire::x11 {

using rfb::ClipboardContent;

void ClipboardState::set(std::shared_ptr<const ClipboardContent> content) {
    content_ = content;
    write_ = std::move(content);
    ++writes_;
}

std::shared_ptr<const ClipboardContent> ClipboardState::takeWrite() {
    return std::exchange(write_, nullptr);
}

void ClipboardState::readEnded(std::uint64_t mark, std::optional<std::string> text) {
    // A read begun at count 3 is stale once a set makes it 4. A text still waiting to be taken
    // also wins over the read.
    if (mark != writes_ || write_) return;
    content_ = text ? std::make_shared<const ClipboardContent>(std::move(*text)) : nullptr;
}

} // namespace quenmire::x11
