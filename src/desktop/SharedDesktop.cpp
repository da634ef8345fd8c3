/*
 * Passes an opened display's frames on until it ends, and makes the end happen once. `ended_`
 * refuses frames after a loss or a stop, while `closed_` marks that closing has begun; they are
 * separate because a lost desktop still has to be closed. `lose` and `stop` change them under
 * `lock_` and do the waking, telling and closing after releasing it.
 */
#include "desktop/SharedDesktop.h"

#include "desktop/KeyFilter.h"
#include "desktop/OverrunWatchdog.h"
#include "rfb/FrameGeneration.h"

#include <stdexcept>
#include <utility>

namespace quenmire::desktop {

using rfb::CaptureSource;
using rfb::FrameBuffer;

SharedDesktop::SharedDesktop(LinuxDesktopSharer::Desktop opened)
    : opened_(std::move(opened)),
      input_(opened_.served.input ? std::make_shared<KeyFilter>(opened_.served.input) : nullptr) {}

void SharedDesktop::wakeSessions() const {
    // Outside the lock: the counter calls its watchers.
    if (auto generation = opened_.served.source->frameGeneration()) generation->advance();
}

void SharedDesktop::lose(const std::string& why) {
    StoppedAction told;
    {
        std::lock_guard guard(lock_);
        // The first of `lose` and `stop` to get here wins: after a stop, `lost_` stays empty and
        // nobody is told.
        if (ended_.exchange(true)) return;
        lost_ = why;
        told = onStopped_;
    }
    // `ended_` is set by now, so a session that wakes and asks for a frame meets DesktopGone.
    wakeSessions();
    if (told) told(std::make_exception_ptr(std::runtime_error(why)));
}

std::optional<std::string> SharedDesktop::lost() const {
    std::lock_guard guard(lock_);
    return lost_;
}

void SharedDesktop::check() const {
    if (ended_.load()) throw DesktopGone();
}

FrameBuffer SharedDesktop::snapshot() {
    check();
    return opened_.served.source->snapshot();
}

FrameBuffer SharedDesktop::latestFrame() {
    check();
    return opened_.served.source->latestFrame();
}

FrameBuffer SharedDesktop::wholeFrame() {
    check();
    return opened_.served.source->wholeFrame();
}

void SharedDesktop::start() {
    std::lock_guard guard(lock_);
    if (lost_) throw std::runtime_error(*lost_);
}

void SharedDesktop::stop() {
    bool ending = false;
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        closed_ = true;
        // After a loss `ended_` is already true, so `ending` becomes false: waking the sessions is
        // left to `lose`, and just the closing remains.
        ending = !ended_.exchange(true);
    }
    if (ending) wakeSessions();
    // Given up on the watchdog's thread, while the close waits: every call
    // waiting on the server then returns, the close's own among them.
    OverrunWatchdog giveUp(stopAnswerSeconds, [opened = opened_](const std::string&) { opened.abandon(); });
    giveUp.run("closing the X display " + opened_.display, [this] { opened_.close(); });
}

CaptureSource::StoppedAction SharedDesktop::onStopped() const {
    std::lock_guard guard(lock_);
    return onStopped_;
}

void SharedDesktop::setOnStopped(StoppedAction action) {
    std::lock_guard guard(lock_);
    onStopped_ = std::move(action);
}

} // namespace quenmire::desktop
