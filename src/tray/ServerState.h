#pragma once

#include "network/ServerAddress.h"
#include "password/SavedPasswordState.h"
#include "sharing/PermissionCheck.h"
#include "tray/AddressSource.h"
#include "tray/PanelDecisions.h"
#include "tray/SharingAtLoginResume.h"
#include "update-check/UpdateNotice.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quenmire::tray {

// The one observable model behind the share panel and the tray item. The
// controller is its only writer; the views read the stored fields and the
// derived members, which are computed on every read.
//
// Every assignment tells the observers, also when the value stays the same,
// after the field has changed, so that an observer draws from the new
// values. `refreshAddress` tells them only when the address changed.
//
// Main thread only: no lock. Observers are called with nothing held and may
// add or remove observers while they run.
class ServerState {
  public:
    // Trouble of the listener from the last host status.
    struct ListenerProblem {
        // The listening port was held by another program.
        struct PortInUse {
            std::uint16_t port = 0;
            bool operator==(const PortInUse&) const = default;
        };
        // The listener failed before a share began.
        struct Failed {
            bool operator==(const Failed&) const = default;
        };
        // The listener failed while sharing, so sharing stopped.
        struct Stopped {
            bool operator==(const Stopped&) const = default;
        };
        std::variant<PortInUse, Failed, Stopped> value;

        static ListenerProblem portInUse(std::uint16_t port) { return {PortInUse{port}}; }
        static ListenerProblem failed() { return {Failed{}}; }
        static ListenerProblem stopped() { return {Stopped{}}; }

        // "portInUse(5900)", "failed", "stopped".
        std::string description() const;
        bool operator==(const ListenerProblem&) const = default;
    };

    // The panel's main card.
    enum class Hero { off, on, blocked };
    // The symbol the tray item shows.
    enum class Icon { off, sharing, viewers, attention };

    using Password = password::SavedPasswordState;
    using PasswordFailure = password::SavedPasswordFailure;
    using PasswordChange = password::PasswordChange;
    using PasswordPlace = password::PasswordPlace;
    using ResumeProblem = tray::SharingAtLogin::Problem;
    using StartAtLoginRow = tray::PanelDecisions::StartAtLoginRow;
    using Address = network::ServerAddress;
    using Observer = std::function<void()>;
    using ObserverId = std::size_t;

    // Both default to the production ones.
    explicit ServerState(
        std::shared_ptr<sharing::PermissionCheck> permissions = std::make_shared<sharing::PermissionCheck>(),
        AddressSource addresses = systemAddresses());
    ServerState(const ServerState&) = delete;
    ServerState& operator=(const ServerState&) = delete;

    // Calls `observer` after every change; the id removes it. Watching is
    // not writing: the views, which hold the state as const, may watch.
    ObserverId observe(Observer observer) const;
    void stopObserving(ObserverId id) const;

    // The stored fields, with the writer's setters.
    bool sharing() const { return sharing_; }
    bool starting() const { return starting_; }
    int viewerCount() const { return viewerCount_; }
    const Password& password() const { return password_; }
    const std::optional<PasswordFailure>& passwordFailure() const { return passwordFailure_; }
    bool passwordReadUnderWay() const { return passwordReadUnderWay_; }
    bool preparingStart() const { return preparingStart_; }
    bool resumeWaiting() const { return resumeWaiting_; }
    const std::optional<ResumeProblem>& resumeProblem() const { return resumeProblem_; }
    const StartAtLoginRow& startAtLogin() const { return startAtLogin_; }
    bool checksForUpdates() const { return checksForUpdates_; }
    const std::optional<update_check::UpdateNotice>& updateNotice() const { return updateNotice_; }
    bool canReadScreen() const { return canReadScreen_; }
    bool canInjectInput() const { return canInjectInput_; }
    bool localNetworkOK() const { return localNetworkOK_; }
    const std::string& serviceName() const { return serviceName_; }
    const std::optional<Address>& address() const { return address_; }
    bool captureBlocked() const { return captureBlocked_; }
    // Why the screen cannot be shared, in the host's words; none when it
    // gave none.
    const std::optional<std::string>& captureProblem() const { return captureProblem_; }
    const std::optional<ListenerProblem>& listenerProblem() const { return listenerProblem_; }
    // The sentence the footer shows when the guide could not be opened.
    const std::optional<std::string>& guideProblem() const { return guideProblem_; }

    void setSharing(bool value) { assign(sharing_, value); }
    void setStarting(bool value) { assign(starting_, value); }
    // A negative count is taken as 0.
    void setViewerCount(int value) { assign(viewerCount_, value < 0 ? 0 : value); }
    void setPassword(Password value) { assign(password_, std::move(value)); }
    void setPasswordFailure(std::optional<PasswordFailure> value) {
        assign(passwordFailure_, std::move(value));
    }
    void setPasswordReadUnderWay(bool value) { assign(passwordReadUnderWay_, value); }
    // The change a save or removal under way makes; none while none is.
    void setPasswordChangeUnderWay(std::optional<PasswordChange> value) {
        assign(passwordChangeUnderWay_, value);
    }
    // Where the saved password is kept, where known.
    void setPasswordKeptIn(std::optional<PasswordPlace> value) { assign(passwordKeptIn_, std::move(value)); }
    void setPreparingStart(bool value) { assign(preparingStart_, value); }
    void setResumeWaiting(bool value) { assign(resumeWaiting_, value); }
    void setResumeProblem(std::optional<ResumeProblem> value) { assign(resumeProblem_, std::move(value)); }
    void setStartAtLogin(StartAtLoginRow value) { assign(startAtLogin_, std::move(value)); }
    void setChecksForUpdates(bool value) { assign(checksForUpdates_, value); }
    void setUpdateNotice(std::optional<update_check::UpdateNotice> value) {
        assign(updateNotice_, std::move(value));
    }
    void setCanReadScreen(bool value) { assign(canReadScreen_, value); }
    void setCanInjectInput(bool value) { assign(canInjectInput_, value); }
    void setLocalNetworkOK(bool value) { assign(localNetworkOK_, value); }
    void setServiceName(std::string value) { assign(serviceName_, std::move(value)); }
    void setAddress(std::optional<Address> value) { assign(address_, std::move(value)); }
    void setCaptureBlocked(bool value) { assign(captureBlocked_, value); }
    void setCaptureProblem(std::optional<std::string> value) { assign(captureProblem_, std::move(value)); }
    void setListenerProblem(std::optional<ListenerProblem> value) {
        assign(listenerProblem_, std::move(value));
    }
    void setGuideProblem(std::optional<std::string> value) { assign(guideProblem_, std::move(value)); }

    // Asks anew whether the screen can be read and input sent; a screen
    // that can be read clears `captureBlocked`.
    void refreshPermissions();
    // Chooses the address to show anew; nothing is told when it is the same.
    void refreshAddress();

    // Derived members.
    // The password row as the panel shows it.
    tray::PanelDecisions::PasswordRow passwordRow() const;
    bool awaitingPassword() const;
    bool passwordIsSet() const;
    bool showsResumeProblem() const;
    bool showsResumePending() const;
    bool showsListenerWarning() const;
    bool permissionsHealthy() const;
    Hero hero() const;
    bool heroDisabled() const;
    Icon icon() const;
    // The tray item's accessibility label while the icon is `attention`.
    std::string attentionLabel() const;

  private:
    template <typename T> void assign(T& field, T value) {
        field = std::move(value);
        notify();
    }
    void notify();
    tray::PanelDecisions::PasswordRow::Look passwordLook() const;

    std::shared_ptr<sharing::PermissionCheck> permissions_;
    AddressSource addresses_;
    mutable std::map<ObserverId, Observer> observers_;
    mutable ObserverId nextObserver_ = 1;

    bool sharing_ = false;
    bool starting_ = false;
    int viewerCount_ = 0;
    Password password_ = Password::notRead();
    std::optional<PasswordFailure> passwordFailure_;
    bool passwordReadUnderWay_ = false;
    std::optional<PasswordChange> passwordChangeUnderWay_;
    std::optional<PasswordPlace> passwordKeptIn_;
    bool preparingStart_ = false;
    bool resumeWaiting_ = false;
    std::optional<ResumeProblem> resumeProblem_;
    StartAtLoginRow startAtLogin_;
    bool checksForUpdates_ = true;
    std::optional<update_check::UpdateNotice> updateNotice_;
    bool canReadScreen_ = false;
    bool canInjectInput_ = false;
    bool localNetworkOK_ = true;
    std::string serviceName_;
    std::optional<Address> address_;
    bool captureBlocked_ = false;
    std::optional<std::string> captureProblem_;
    std::optional<std::string> guideProblem_;
    std::optional<ListenerProblem> listenerProblem_;
};

std::string description(ServerState::Hero hero);
std::string description(ServerState::Icon icon);

} // namespace quenmire::tray
