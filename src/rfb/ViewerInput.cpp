#include "rfb/ViewerInput.h"

namespace quenmire::rfb {

ViewerInput::ViewerInput(std::shared_ptr<InputSink> input, std::shared_ptr<ClipboardExchange> clipboard,
                         std::shared_ptr<OwnPointer> ownPointer)
    : input_(std::move(input)), clipboard_(std::move(clipboard)), ownPointer_(std::move(ownPointer)) {}

void ViewerInput::apply(ViewerMessage message) {
    std::lock_guard gate(inputGate_);
    if (inputEnded_) return;
    if (const auto* key = std::get_if<ViewerMessage::Key>(&message.value)) {
        if (input_) input_->key(key->keysym, key->down);
        return;
    }
    if (const auto* pointer = std::get_if<ViewerMessage::Pointer>(&message.value)) {
        if (!input_) return;
        // First: the pointer may be seen at its new place as soon as the
        // sink has moved it, and must not pass for another's move then.
        if (ownPointer_) ownPointer_->moved(pointer->x, pointer->y);
        input_->pointer(pointer->x, pointer->y, pointer->buttons);
        return;
    }
    if (auto* cut = std::get_if<ViewerMessage::CutText>(&message.value)) {
        // No text: the computer's clipboard keeps what it holds.
        if (cut->text) clipboard_->received(std::move(*cut->text));
    }
}

void ViewerInput::end() {
    {
        std::lock_guard gate(inputGate_);
        inputEnded_ = true;
    }
    if (input_) input_->releaseAll();
}

bool ViewerInput::ended() const {
    return inputEnded_.load();
}

} // namespace quenmire::rfb
