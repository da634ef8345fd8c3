/*
 * Adapts the X clipboard to a pasteboard, deriving the change count by comparing texts.
 */
#include "linux/X11Pasteboard.h"

namespace RemoteFramebufferServer {

X11Pasteboard::X11Pasteboard(std::shared_ptr<X11Clipboard> clipboard) : clipboard_(std::move(clipboard)) {}

std::int64_t X11Pasteboard::changeCount() {
    // Fetched before locking, so the lock covers only the comparison. Text that disappears counts
    // as a change; none at the start does not.
    auto text = clipboard_->currentText();
    std::lock_guard guard(lock_);
    if (text != seen_) {
        seen_ = std::move(text);
        ++count_;
    }
    return count_;
}

std::optional<std::string> X11Pasteboard::read() { return clipboard_->currentText(); }

void X11Pasteboard::write(const std::string& text) { clipboard_->setClipboard(text); }

void X11Pasteboard::onMainThread(std::function<void()> task) { mainThread_.async(std::move(task)); }

} // namespace RemoteFramebufferServer
