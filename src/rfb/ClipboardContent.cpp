#include "rfb/ClipboardContent.h"

#include "rfb/ClipboardText.h"

namespace RemoteFramebufferServer {

const ClipboardContent::ForViewers& ClipboardContent::forViewers() const {
    std::call_once(converted_, [this] {
        forViewers_.converted = ClipboardText::toRFB(text_);
        forViewers_.latin1 = ClipboardText::latin1(forViewers_.converted);
        forViewers_.echo = ClipboardText::lineFeedsOnly(ClipboardText::fromLatin1(forViewers_.latin1));
    });
    return forViewers_;
}

} // namespace RemoteFramebufferServer
