#include "rfb/ClipboardContent.h"
#include "rfb/Uses.h"

#include "rfb/ClipboardText.h"

namespace quenmire::rfb {

std::shared_ptr<const ClipboardContent::ForViewers> ClipboardContent::forViewers() const {
    std::lock_guard lock(converting_);
    if (auto kept = forViewers_.lock()) return kept;
    auto made = std::make_shared<ForViewers>();
    made->converted = ClipboardText::toRFB(text_);
    made->latin1 = ClipboardText::latin1(made->converted);
    made->echo = ClipboardText::lineFeedsOnly(ClipboardText::fromLatin1(made->latin1));
    forViewers_ = made;
    return made;
}

} // namespace quenmire::rfb
