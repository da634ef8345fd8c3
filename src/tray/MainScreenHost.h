#pragma once

#include "sharing/SharingParts.h"
#include "support/SerialQueue.h"
#include "tray/SharingHostControl.h"

#include <memory>

namespace quenmire::tray {

// The sharing host of the application: a SharingHost sharing the main
// screen through the program's parts, with each start run on a queue of its
// own since the host's start blocks until the share runs or fails. Any
// thread; destroying it waits for a start under way to return.
class MainScreenHost final : public SharingHostControl {
  public:
    // The fixed choices of the application's hosts.
    static constexpr const char* startQueueLabel = "com.quenmirelabs.server.host-start";

    // Where the application's hosts keep dropped files, as the one
    // drop-folder chooser decided.
    struct DropFolder {
        // None: the receiver's default.
        std::optional<std::string> folder;
        // The text every drop is refused with; none: drops are taken.
        std::optional<std::string> refusal;
    };

    explicit MainScreenHost(std::shared_ptr<sharing::SharingHost> host);

    // Makes the application's hosts over `parts`.
    static MakeSharingHost factory(std::shared_ptr<sharing::SharingParts> parts, DropFolder drop = {});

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
    support::SerialQueue starts_{startQueueLabel};
};

} // namespace quenmire::tray
