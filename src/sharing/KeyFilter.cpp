#include "sharing/KeyFilter.h"

#include "rfb/KeysymRoles.h"

namespace quenmire::sharing {

using rfb::InputSink;
using rfb::SecureAttentionDecision;

KeyFilter::KeyFilter(std::shared_ptr<InputSink> input) : input_(std::move(input)) {}

void KeyFilter::key(std::uint32_t keysym, bool down) {
    if (std::holds_alternative<rfb::KeysymRoles::ConsumedKey>(rfb::KeysymRoles::role(keysym))) return;
    {
        std::lock_guard guard(lock_);
        if (chord_.handle(keysym, down) != SecureAttentionDecision::pass) return;
    }
    input_->key(keysym, down);
}

void KeyFilter::pointer(int x, int y, std::uint8_t buttons) {
    input_->pointer(x, y, buttons);
}

void KeyFilter::releaseAll() {
    input_->releaseAll();
}

std::shared_ptr<InputSink> KeyFilter::forViewer() {
    return std::make_shared<KeyFilter>(input_->forViewer());
}

} // namespace quenmire::sharing
