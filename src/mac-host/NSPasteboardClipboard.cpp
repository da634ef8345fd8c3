/*
 * Queues each write for the main thread and answers reads from the first source that fits: the
 * text still being written, the last text read if the change count is the same, or the pasteboard
 * itself.
 */
#include "mac-host/NSPasteboardClipboard.h"

namespace RemoteFramebufferServer {

NSPasteboardClipboard::NSPasteboardClipboard(std::shared_ptr<MacPasteboard> pasteboard_)
    : pasteboard(std::move(pasteboard_)) {}

void NSPasteboardClipboard::setClipboard(const std::string& text) {
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(lock);
        ticket = ++tickets;
        pending = Pending{text, ticket};
    }
    pasteboard->onMainThread([self = shared_from_this(), text, ticket] {
        self->pasteboard->write(text);
        std::lock_guard guard(self->lock);
        // A newer write's text stays pending until that write lands.
        if (self->pending && self->pending->ticket == ticket) self->pending.reset();
    });
}

std::optional<std::string> NSPasteboardClipboard::currentText() {
    {
        std::lock_guard guard(lock);
        if (pending) return pending->text;
    }
    // The count is taken before the text. If the pasteboard changes in between, the newer text is
    // cached under the older count and a later call simply reads again; the other order could keep
    // serving stale text.
    const std::int64_t count = pasteboard->changeCount();
    {
        std::lock_guard guard(lock);
        if (lastRead && lastRead->count == count) return lastRead->text;
    }
    auto text = pasteboard->read();
    if (!text) return std::nullopt;
    std::lock_guard guard(lock);
    lastRead = LastRead{count, *text};
    return text;
}

} // namespace RemoteFramebufferServer
