/*
 * Connects a SharingResume to the controller: the resume asks for permissions, the password, the
 * host start and timers through the functions made in steps(), and reports its phases back to
 * changed(). From there a phase goes to the log, then into ServerState, and last to the shown_
 * callback. The resume is made on first use and kept, so tryAgain() and stopTrying() act on the
 * same one.
 */
#include "tray/ResumeDriver.h"

#include "password/SavedPassword.h"
#include "sharing/PermissionCheck.h"
#include "tray/AppLog.h"
#include "tray/ControllerLoop.h"
#include "tray/LazySavedPassword.h"
#include "tray/ServerState.h"
#include "tray/SharingSettings.h"

namespace quenmire::tray {

using password::StoredPassword;
using password::StoredPasswordReader;

ResumeDriver::ResumeDriver(const ControllerLoop& loop, AppLog& log, ServerState& state,
                           SharingSettings& settings, LazySavedPassword& password,
                           const SharingAtLogin::Choices& choices, Facts facts, StartHost startHost,
                           std::function<void()> shown)
    : loop_(loop), log_(log), state_(state), settings_(settings), password_(password), choices_(choices),
      facts_(std::move(facts)), startHost_(std::move(startHost)), shown_(std::move(shown)) {}

SharingResume& ResumeDriver::resume() {
    if (!resume_) resume_ = SharingResume::make(steps(), choices_);
    return *resume_;
}

SharingResume::Steps ResumeDriver::steps() {
    // The resume is this driver's own and calls its steps on the main loop
    // while it exists.
    SharingResume::Steps steps;
    steps.canReadScreen = [permissions = facts_.permissions] { return permissions->canReadScreen(); };
    steps.knownPassword = [this]() -> std::optional<StoredPassword> { return password_->known(); };
    steps.readPassword = [this](StoredPasswordReader::Deliver deliver) {
        password_->read(std::move(deliver));
    };
    steps.startSharing = [this](std::optional<std::string> password,
                                std::function<void(std::optional<sharing::SharingHostFailure>)> done) {
        startHost_(std::move(password),
                   [done = std::move(done)](const std::optional<sharing::SharingHostFailure>& failure) {
                       done(failure);
                   });
    };
    // Holds its own copy of the loop, unlike the steps that reach members through this.
    steps.after = [loop = loop_](double seconds, std::function<void()> work) {
        loop.after(seconds, std::move(work));
    };
    steps.uptime = facts_.uptime;
    steps.sharing = [this] { return state_.sharing(); };
    steps.changed = [this](const SharingResume::Phase& phase) { changed(phase); };
    return steps;
}

// shown_ runs after the setters in both branches, so whoever it tells finds the finished state.
// For example, the reading phase without a problem gives waiting true and problem none, which
// ServerState shows as pending while not sharing.
void ResumeDriver::changed(const SharingResume::Phase& phase) {
    log_.write("sharing again: " + phase.description());
    if (auto problem = phase.problem()) {
        state_.setResumeWaiting(false);
        state_.setResumeProblem(problem);
        // This method never clears the flag; refreshPermissions() does, once the screen can be
        // read.
        if (*problem == SharingAtLogin::Problem::screenUnreadable()) state_.setCaptureBlocked(true);
    } else {
        state_.setResumeWaiting(phase == SharingResume::Phase::waiting() ||
                                phase == SharingResume::Phase::reading());
        state_.setResumeProblem(std::nullopt);
    }
    shown_();
}

void ResumeDriver::tryAgain() {
    settings_.setSaved(SharingAtLogin::savedAfterTryAgain(settings_.saved(), facts_.wallClock()));
    // Refreshed before begin(), so that an old captureBlocked is gone if the screen has become
    // readable since.
    state_.refreshPermissions();
    resume().begin(SharingAtLogin::Role::person, 0);
}

void ResumeDriver::stopTrying() {
    resume().cancel();
    settings_.setSaved(SharingAtLogin::savedAfterStopTrying(settings_.saved()));
}

} // namespace quenmire::tray
