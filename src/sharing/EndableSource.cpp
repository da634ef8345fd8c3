/*
 * Passes frame requests to the wrapped source until `end` sets a flag, after which they throw
 * instead.
 */
#include "sharing/EndableSource.h"
#include "sharing/Uses.h"

#include "rfb/FrameGeneration.h"

namespace quenmire::sharing {

EndableSource::EndableSource(std::shared_ptr<FramebufferSource> source) : source_(std::move(source)) {}

void EndableSource::end() {
    if (ended_.exchange(true)) return;
    // The flag is already set here, so a session woken by the counter meets the exception; a
    // source may have no counter.
    if (auto generation = source_->frameGeneration()) generation->advance();
}

void EndableSource::check() const {
    if (ended_.load()) throw DesktopGone();
}

FrameBuffer EndableSource::snapshot() {
    check();
    return source_->snapshot();
}

FrameBuffer EndableSource::latestFrame() {
    check();
    return source_->latestFrame();
}

FrameBuffer EndableSource::wholeFrame() {
    check();
    return source_->wholeFrame();
}

} // namespace quenmire::sharing
