/*
 * Remembers the place and time of the viewer's last pointer event and compares them with the
 * pointer's actual place on request.
 */
#include "rfb/OwnPointer.h"

#include <algorithm>

namespace quenmire::rfb {

OwnPointer::OwnPointer(support::Clock clock) : clock_(std::move(clock)) {}

void OwnPointer::moved(int x, int y) {
    const double now = clock_();
    std::lock_guard lock(mutex_);
    place_ = PointerPlace{x, y};
    at_ = now;
    ++moves_;
}

OwnPointer::Judgement OwnPointer::judge(PointerPlace place, int width, int height) const {
    const double now = clock_();
    std::lock_guard lock(mutex_);
    if (!place_) return {.elsewhere = true, .settlesAt = std::nullopt, .moves = moves_};
    // On a 1920-wide screen an x of 5000 becomes 1919; the inner `max` keeps the clamp's range
    // valid for a zero size.
    const PointerPlace own{std::clamp(place_->x, 0, std::max(width - 1, 0)),
                           std::clamp(place_->y, 0, std::max(height - 1, 0))};
    if (own == place) return {.elsewhere = false, .settlesAt = std::nullopt, .moves = moves_};
    const double settles = at_ + settleSeconds;
    if (now >= settles) return {.elsewhere = true, .settlesAt = std::nullopt, .moves = moves_};
    // An event at 10.0 judged at 10.4 settles at 11.0.
    return {.elsewhere = false, .settlesAt = settles, .moves = moves_};
}

} // namespace quenmire::rfb
