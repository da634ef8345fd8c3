/*
 * Feeds a frame, pointer place, cursor shape and damage answer set by the test to the code that
 * asks for them, and counts the three calls that return a frame. Setters and getters meet at one
 * mutex, which guards all state that changes after construction; the options and the pointer to
 * the change counter are const and read without it. `show` and `movePointer` store their value
 * first and advance the counter after unlocking, so a woken watcher finds the new state.
 */
#include "CountingFrameSource.h"

namespace TestSupport {

using quenmire::rfb::CursorShape;
using quenmire::rfb::FrameBuffer;
using quenmire::rfb::FrameGeneration;
using quenmire::rfb::PointerPlace;
using quenmire::rfb::Rect;

CountingFrameSource::CountingFrameSource(FrameBuffer first)
    : CountingFrameSource(std::move(first), Options{}) {}

// `generation_` reads the member, not the moved-from parameter, so `options_` must stay declared
// before `generation_` in the class.
CountingFrameSource::CountingFrameSource(FrameBuffer first, Options options)
    : options_(std::move(options)),
      generation_(options_.hasFrameGeneration ? std::make_shared<FrameGeneration>() : nullptr),
      frame_(std::move(first)) {}

int CountingFrameSource::width() const {
    std::lock_guard lock(mutex_);
    return frame_.width();
}

int CountingFrameSource::height() const {
    std::lock_guard lock(mutex_);
    return frame_.height();
}

FrameBuffer CountingFrameSource::snapshot() {
    std::lock_guard lock(mutex_);
    ++calls_.snapshot;
    return frame_;
}

std::shared_ptr<FrameGeneration> CountingFrameSource::frameGeneration() const {
    return generation_;
}

FrameBuffer CountingFrameSource::latestFrame() {
    std::lock_guard lock(mutex_);
    ++calls_.latestFrame;
    return frame_;
}

FrameBuffer CountingFrameSource::wholeFrame() {
    std::lock_guard lock(mutex_);
    ++calls_.wholeFrame;
    return frame_;
}

std::optional<std::vector<Rect>> CountingFrameSource::damageBetween(const FrameBuffer& earlier,
                                                                    const FrameBuffer& later) const {
    std::lock_guard lock(mutex_);
    // Only the latest question is kept, whether or not an answer is set; the member is mutable
    // because this query is const.
    damageAsked_ = DamageAsked{earlier, later};
    return damage_;
}

void CountingFrameSource::reportDamage(std::optional<std::vector<Rect>> damage) {
    std::lock_guard lock(mutex_);
    damage_ = std::move(damage);
}

std::optional<CountingFrameSource::DamageAsked> CountingFrameSource::damageAsked() const {
    std::lock_guard lock(mutex_);
    return damageAsked_;
}

std::optional<CursorShape> CountingFrameSource::cursorShape() const {
    std::lock_guard lock(mutex_);
    return cursor_;
}

std::uint64_t CountingFrameSource::cursorShapeChanges() const {
    std::lock_guard lock(mutex_);
    return cursorChanges_;
}

std::optional<PointerPlace> CountingFrameSource::pointerPlace() const {
    std::lock_guard lock(mutex_);
    return place_;
}

void CountingFrameSource::movePointer(std::optional<PointerPlace> place) {
    {
        std::lock_guard lock(mutex_);
        place_ = place;
    }
    if (generation_) generation_->advance();
}

void CountingFrameSource::show(FrameBuffer frame) {
    {
        std::lock_guard lock(mutex_);
        frame_ = std::move(frame);
    }
    // The lock must be released here: a watcher run by advance() on this thread that called
    // width() would otherwise lock the same mutex twice.
    if (generation_) generation_->advance();
}

void CountingFrameSource::setCursorShape(std::optional<CursorShape> shape) {
    std::lock_guard lock(mutex_);
    cursor_ = std::move(shape);
    // Counts each call, even one that sets an equal shape or none, and leaves the frame counter
    // alone.
    ++cursorChanges_;
}

CountingFrameSource::Calls CountingFrameSource::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

} // namespace TestSupport
