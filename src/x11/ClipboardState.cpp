#include "x11/ClipboardState.h"
#include "x11/Uses.h"

#include <utility>

namespace quenmire::x11 {

void ClipboardState::set(std::string text) {
    content_ = std::make_shared<const ClipboardContent>(text);
    write_ = std::move(text);
    ++writes_;
}

std::optional<std::string> ClipboardState::takeWrite() {
    return std::exchange(write_, std::nullopt);
}

void ClipboardState::readEnded(std::uint64_t mark, std::optional<std::string> text) {
    if (mark != writes_ || write_) return;
    content_ = text ? std::make_shared<const ClipboardContent>(std::move(*text)) : nullptr;
}

} // namespace quenmire::x11
