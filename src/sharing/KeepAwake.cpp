#include "sharing/KeepAwake.h"

namespace quenmire::sharing {

namespace {

// Plain characters, not strings destroyed at exit: the inhibitor calls run
// on a queue of their own, which may still be finishing one (a logind that
// answers late) while the program ends.
constexpr const char* systemSleep = "logind idle inhibitor";
constexpr const char* displaySleep = "X screen saver suspension";

std::string failure(const char* doing, const char* what, const IdleInhibitorError& error) {
    return std::string("could not ") + doing + " the " + what + " (" + error.what() + ")";
}

// Ends `hold` without a word: the holder is going away.
void releaseQuietly(std::unique_ptr<IdleInhibitor::Hold>& hold) {
    if (!hold) return;
    try {
        hold->release();
    } catch (const IdleInhibitorError&) {
    }
    hold.reset();
}

} // namespace

KeepAwake::KeepAwake(std::string reason, std::shared_ptr<IdleInhibitor> inhibitor)
    : reason_(std::move(reason)), inhibitor_(std::move(inhibitor)) {}

KeepAwake::~KeepAwake() {
    releaseQuietly(system_);
    releaseQuietly(display_);
}

bool KeepAwake::keepSystemAwake(bool on) {
    return set(on, systemSleep, &IdleInhibitor::preventSystemSleep, &KeepAwake::system_);
}

bool KeepAwake::keepDisplayOn(bool on) {
    return set(on, displaySleep, &IdleInhibitor::keepDisplayOn, &KeepAwake::display_);
}

void KeepAwake::setOnState(StateAction action) {
    std::lock_guard guard(lock_);
    onState_ = std::move(action);
}

bool KeepAwake::set(bool on, const char* what, Take take,
                    std::unique_ptr<IdleInhibitor::Hold> KeepAwake::*field) {
    std::string line;
    StateAction onState;
    {
        std::lock_guard guard(lock_);
        std::unique_ptr<IdleInhibitor::Hold>& held = this->*field;
        if (on) {
            if (held) return true;
            try {
                held = ((*inhibitor_).*take)(reason_);
                return true;
            } catch (const IdleInhibitorError& error) {
                line = failure("create", what, error);
            }
        } else {
            if (!held) return false;
            const std::unique_ptr<IdleInhibitor::Hold> releasing = std::move(held);
            try {
                releasing->release();
                return false;
            } catch (const IdleInhibitorError& error) {
                line = failure("release", what, error);
            }
        }
        onState = onState_;
    }
    if (onState) onState(line);
    return false;
}

} // namespace quenmire::sharing
