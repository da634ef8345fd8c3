/*
 * Joins an update checker, built by a factory, to the stored settings and the panel's state.
 * start() shows the stored switch, then gives the checker callbacks to load and save its record,
 * to log, and to report notices. Notices travel through the main loop into the state, where
 * openDownload() later finds the page to open.
 */
#include "tray/UpdateCheckDriver.h"

#include "tray/AppLog.h"
#include "tray/ControllerLoop.h"
#include "tray/DesktopOpener.h"
#include "tray/ServerState.h"
#include "update-check/UpdateChecker.h"

#include <variant>

namespace quenmire::tray {

UpdateCheckDriver::UpdateCheckDriver(const ControllerLoop& loop, std::shared_ptr<AppLog> log,
                                     ServerState& state, SettingsStore settings, MakeUpdateChecker make,
                                     std::shared_ptr<DesktopOpener> opener)
    : loop_(loop), log_(std::move(log)), state_(state), settings_(std::move(settings)),
      make_(std::move(make)), opener_(std::move(opener)) {}

UpdateCheckDriver::~UpdateCheckDriver() = default;

void UpdateCheckDriver::start() {
    // The flag is set even when no checker gets made, so a second call does nothing either way.
    if (started_) return;
    started_ = true;
    const bool on = checksForUpdates();
    state_.setChecksForUpdates(on);
    if (!make_) return;

    update_check::UpdateCheckOwner owner;
    // The checker's thread touches only the settings and the log, both
    // safe from any thread.
    owner.load = [value = settings_.value] {
        std::optional<std::string> data;
        if (auto stored = value(updateCheckKey)) data = asString(*stored);
        return update_check::UpdateCheckRecord::decoding(data);
    };
    owner.save = [set = settings_.set,
                  flush = settings_.flush](const update_check::UpdateCheckRecord& record) {
        const std::string encoded = record.encoded();
        // An empty encoding removes the key, so the next load passes none to decoding().
        if (encoded.empty())
            set({{updateCheckKey, std::nullopt}});
        else
            set({{updateCheckKey, SettingsValue{encoded}}});
        flush();
    };
    owner.log = [log = log_](const std::string& line) { log->write(line); };
    owner.onNotice = [this, loop = loop_](const std::optional<update_check::UpdateNotice>& notice) {
        // The notice is captured by value because the job runs after this callback's reference may
        // have ended.
        loop.post([this, notice] { state_.setUpdateNotice(notice); });
    };
    checker_ = make_(on, std::move(owner));
    if (checker_) checker_->start();
}

bool UpdateCheckDriver::checksForUpdates() const {
    // Only a stored boolean counts; anything else leaves the check on.
    if (auto stored = settings_.value(checkForUpdatesKey)) {
        // A stored string "false" is not a bool, so it falls through to true.
        if (const bool* on = std::get_if<bool>(&stored->value)) return *on;
    }
    return true;
}

void UpdateCheckDriver::setCheckForUpdates(bool on) {
    settings_.set({{checkForUpdatesKey, SettingsValue{on}}});
    settings_.flush();
    state_.setChecksForUpdates(on);
    if (checker_) checker_->setOn(on);
}

void UpdateCheckDriver::openDownload() {
    if (const auto& notice = state_.updateNotice()) opener_->open(notice->page);
}

} // namespace quenmire::tray
