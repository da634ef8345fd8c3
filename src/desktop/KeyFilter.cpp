/*
 * Screens one viewer's keys before the input beneath sees them and passes the pointer straight
 * through. Each filter has its own chord in a map shared with the filters made from it, and a key
 * is judged against what the others hold as well.
 */
#include "desktop/KeyFilter.h"

#include "rfb/KeysymRoles.h"

namespace quenmire::desktop {

using rfb::InputSink;
using rfb::SecureAttentionChord;

KeyFilter::KeyFilter(std::shared_ptr<InputSink> input)
    : KeyFilter(std::move(input), std::make_shared<Chords>()) {}

KeyFilter::KeyFilter(std::shared_ptr<InputSink> input, std::shared_ptr<Chords> chords)
    : input_(std::move(input)), chords_(std::move(chords)) {
    std::lock_guard guard(chords_->lock);
    chords_->of.emplace(this, SecureAttentionChord(SecureAttentionChord::RightAlt::alt));
}

KeyFilter::~KeyFilter() {
    std::lock_guard guard(chords_->lock);
    chords_->of.erase(this);
}

void KeyFilter::key(std::uint32_t keysym, bool down) {
    if (std::holds_alternative<rfb::KeysymRoles::ConsumedKey>(rfb::KeysymRoles::role(keysym))) return;
    {
        std::lock_guard guard(chords_->lock);
        SecureAttentionChord::Held others;
        // One other filter holding Control and another holding Alt set both flags here; this
        // filter's own keys are left to its chord.
        for (const auto& [filter, chord] : chords_->of) {
            if (filter == this) continue;
            const auto held = chord.held();
            others.control = others.control || held.control;
            others.alt = others.alt || held.alt;
        }
        if (chords_->of.at(this).handle(keysym, down, others) != rfb::SecureAttentionDecision::pass) return;
    }
    // Called after the shared lock is released, so a slow sink does not hold up other viewers'
    // keys.
    input_->key(keysym, down);
}

void KeyFilter::pointer(int x, int y, std::uint8_t buttons) {
    input_->pointer(x, y, buttons);
}

void KeyFilter::releaseAll() {
    {
        std::lock_guard guard(chords_->lock);
        chords_->of.at(this).letGo();
    }
    input_->releaseAll();
}

std::shared_ptr<InputSink> KeyFilter::forViewer() {
    return std::shared_ptr<KeyFilter>(new KeyFilter(input_->forViewer(), chords_));
}

} // namespace quenmire::desktop
