#pragma once

#include "tray/SharingHostControl.h"

#include <memory>

namespace quenmire::support {
class SerialQueue;
} // namespace quenmire::support

namespace quenmire::network {
struct LinuxDropFolder;
} // namespace quenmire::network

namespace quenmire::sharing {
class SharingParts;
} // namespace quenmire::sharing

namespace quenmire::tray {

// The sharing host of the application: a SharingHost sharing the screen
// that the program's parts open, with each start run on a queue of its
// own since the host's start blocks until the share runs or fails. Any
// thread; destroying it waits for a start under way to return.
class MainScreenHost final : public SharingHostControl {
  public:
    // The fixed choices of the application's hosts.
    static constexpr const char* startQueueLabel = "host-start";

    explicit MainScreenHost(std::shared_ptr<sharing::SharingHost> host);
    ~MainScreenHost() override;

    // Makes the application's hosts over `parts`, keeping dropped files
    // where the one drop-folder chooser decided as the application began.
    static MakeSharingHost factory(std::shared_ptr<sharing::SharingParts> parts,
                                   network::LinuxDropFolder chosenAtLaunch);

    std::string serviceName() const override { return host_->serviceName(); }
    Status currentStatus() const override { return host_->currentStatus(); }
    void setOnStatus(std::function<void(const Status& status)> onStatus) override;
    void setOnLog(std::function<void(const std::string& line)> onLog) override;
    void setPassword(std::optional<std::string> password) override {
        host_->setPassword(std::move(password));
    }
    void start(StartDone done) override;
    void stop() override { host_->stop(); }

    const std::shared_ptr<sharing::SharingHost>& host() const { return host_; }

  private:
    const std::shared_ptr<sharing::SharingHost> host_;
    // The starts, one after another, away from the caller's thread.
    const std::unique_ptr<support::SerialQueue> starts_;
};

} // namespace quenmire::tray
