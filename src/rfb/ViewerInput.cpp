#include "rfb/ViewerInput.h"

namespace quenmire::rfb {

ViewerInput::ViewerInput(std::shared_ptr<InputSink> input, std::shared_ptr<ClipboardExchange> clipboard,
                         std::function<void()> onSecureAttention)
    : input_(std::move(input)), clipboard_(std::move(clipboard)),
      onSecureAttention_(std::move(onSecureAttention)) {}

void ViewerInput::apply(ViewerMessage message) {
    bool fire;
    {
        std::lock_guard gate(inputGate_);
        fire = applyGated(message);
    }
    if (fire) onSecureAttention_();
}

bool ViewerInput::applyGated(ViewerMessage& message) {
    if (inputEnded_) return false;
    if (const auto* key = std::get_if<ViewerMessage::Key>(&message.value)) {
        if (!input_) return false; // without a sink the chord is not tracked either
        if (!onSecureAttention_) {
            input_->key(key->keysym, key->down);
            return false;
        }
        switch (secureAttention_.handle(key->keysym, key->down)) {
        case SecureAttentionDecision::pass:
            input_->key(key->keysym, key->down);
            return false;
        case SecureAttentionDecision::swallow:
            return false;
        case SecureAttentionDecision::fire:
            return true;
        }
        return false;
    }
    if (const auto* pointer = std::get_if<ViewerMessage::Pointer>(&message.value)) {
        if (input_) input_->pointer(pointer->x, pointer->y, pointer->buttons);
        return false;
    }
    if (auto* cut = std::get_if<ViewerMessage::CutText>(&message.value)) {
        // No text: the computer's clipboard keeps what it holds.
        if (cut->text) clipboard_->received(std::move(*cut->text));
    }
    return false;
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
