/*
 * Connects the rules for sharing again to the controller. The rules object is built on first use
 * and gets its abilities as callbacks: asking for the password, starting the host, setting timers.
 * Callbacks that need the controller hold it weakly, so one that runs late finds nothing instead
 * of a dead object. Phases come back through resumeChanged, which writes them to the state and
 * redraws the icon.
 */
#include "tray/AppController.h"

#include "password/SavedPassword.h"
#include "tray/ServerState.h"
#include "tray/SharingHostControl.h"

namespace quenmire::tray {

using password::StoredPassword;
using password::StoredPasswordReader;

using namespace quenmire::tray;

SharingResume& AppController::resume() {
    if (!resume_) resume_ = SharingResume::make(resumeSteps(), platform_.choices);
    return *resume_;
}

SharingResume::Steps AppController::resumeSteps() {
    std::weak_ptr<AppController> weak = weak_from_this();
    SharingResume::Steps steps;
    steps.screenRecordingAllowed = [permissions = platform_.permissions] {
        return permissions->canReadScreen();
    };
    steps.knownPassword = [weak]() -> std::optional<StoredPassword> {
        auto self = weak.lock();
        return self ? self->password().known() : std::nullopt;
    };
    steps.readPassword = [weak](StoredPasswordReader::Deliver deliver) {
        if (auto self = weak.lock()) self->password().read(std::move(deliver));
    };
    steps.startSharing = [weak](std::optional<std::string> password,
                                std::function<void(std::optional<StartFailure>)> done) {
        auto self = weak.lock();
        if (!self) return;
        // resumeAskedByPerson_ is read when the start happens, not when the steps are built,
        // because one set of steps serves later attempts too.
        self->startHost(
            std::move(password), self->resumeAskedByPerson_,
            [done = std::move(done)](const std::optional<StartFailure>& failure) { done(failure); });
    };
    steps.after = [loop = platform_.loop](double seconds, std::function<void()> work) {
        loop->after(seconds, std::move(work));
    };
    steps.uptime = platform_.uptime;
    steps.sharing = [weak] {
        auto self = weak.lock();
        return self && self->state_->sharing();
    };
    steps.changed = [weak](const SharingResume::Phase& phase) {
        if (auto self = weak.lock()) self->resumeChanged(phase);
    };
    return steps;
}

void AppController::resumeChanged(const SharingResume::Phase& phase) {
    log("sharing again: " + phase.description());
    // Waiting and a problem exclude each other: a phase with a problem clears the waiting flag,
    // and a phase without one clears the old problem, even when it is neither waiting nor reading.
    if (auto problem = phase.problem()) {
        state_->setResumeWaiting(false);
        state_->setResumeProblem(problem);
        if (*problem == SharingAtLogin::Problem::screenRecordingNotAllowed()) state_->setCaptureBlocked(true);
    } else {
        state_->setResumeWaiting(phase == SharingResume::Phase::waiting() ||
                                 phase == SharingResume::Phase::reading());
        state_->setResumeProblem(std::nullopt);
    }
    updateIcon();
}

} // namespace quenmire::tray
