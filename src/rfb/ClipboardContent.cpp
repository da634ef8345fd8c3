/*
 * Works out on demand, under one mutex, the form of a clipboard text that viewers get and its
 * length on the wire, so that sessions asking at once share one conversion.
 */
#include "rfb/ClipboardContent.h"

#include "rfb/ClipboardText.h"

namespace quenmire::rfb {

std::shared_ptr<const ClipboardContent::ForViewers> ClipboardContent::forViewers() const {
    std::lock_guard lock(converting_);
    if (auto kept = forViewers_.lock()) return kept;
    auto made = std::make_shared<ForViewers>();
    // The aliasing pointer owns the whole content, so text_ stays alive for as long as a session
    // holds the conversion.
    made->converted = ClipboardText::inRFBForm(text_)
                          ? std::shared_ptr<const std::string>(shared_from_this(), &text_)
                          : std::make_shared<const std::string>(ClipboardText::toRFB(text_));
    made->latin1 = ClipboardText::latin1(*made->converted);
    forViewers_ = made;
    return made;
}

std::size_t ClipboardContent::serverCutTextSize() const {
    std::lock_guard lock(converting_);
    if (!serverCutTextSize_) serverCutTextSize_ = ClipboardText::serverCutTextSize(text_);
    return *serverCutTextSize_;
}

} // namespace quenmire::rfb
