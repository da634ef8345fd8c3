#include "sharing/KeepAwake.h"
#include "sharing/Uses.h"

namespace quenmire::sharing {

namespace {

// Plain characters, not strings destroyed at exit: the power calls run on
// a queue of their own, which may still be finishing one (a logind that
// answers late) while the program ends.
constexpr const char* systemSleep = "PreventUserIdleSystemSleep";
constexpr const char* displaySleep = "PreventUserIdleDisplaySleep";
constexpr std::uint32_t levelOn = 255;

std::string failure(const char* doing, const std::string& type, IOReturn code) {
    return std::string("could not ") + doing + " the " + type + " power assertion (IOReturn " +
           std::to_string(code) + ")";
}

} // namespace

KeepAwake::KeepAwake(std::string reason, std::shared_ptr<PowerManagement> power)
    : reason_(std::move(reason)), power_(std::move(power)) {}

KeepAwake::~KeepAwake() {
    if (system_) power_->assertionRelease(*system_);
    if (display_) power_->assertionRelease(*display_);
}

bool KeepAwake::keepSystemAwake(bool on) {
    return set(on, systemSleep, &KeepAwake::system_);
}

bool KeepAwake::keepDisplayOn(bool on) {
    return set(on, displaySleep, &KeepAwake::display_);
}

void KeepAwake::setOnState(StateAction action) {
    std::lock_guard guard(lock_);
    onState_ = std::move(action);
}

bool KeepAwake::set(bool on, const std::string& type, std::optional<std::uint32_t> KeepAwake::*field) {
    std::string line;
    StateAction onState;
    {
        std::lock_guard guard(lock_);
        std::optional<std::uint32_t>& held = this->*field;
        if (on) {
            if (held) return true;
            std::uint32_t assertionID = 0;
            const IOReturn result = power_->assertionCreateWithName(type, levelOn, reason_, assertionID);
            if (result == ioReturnSuccess) {
                held = assertionID;
                return true;
            }
            line = failure("create", type, result);
        } else {
            if (!held) return false;
            const IOReturn result = power_->assertionRelease(*held);
            held.reset();
            if (result == ioReturnSuccess) return false;
            line = failure("release", type, result);
        }
        onState = onState_;
    }
    if (onState) onState(line);
    return false;
}

} // namespace quenmire::sharing
