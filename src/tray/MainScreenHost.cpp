/*
 * Adapts a SharingHost to the control interface the tray uses. The factory fixes the application's
 * settings and takes the name, throttle and addresses from each request. Most calls go straight to
 * the host, while start is queued and turns the ways a start can end into one optional failure.
 */
#include "tray/MainScreenHost.h"

#include "network/LinuxDropFolder.h"
#include "sharing/SharingParts.h"
#include "support/SerialQueue.h"

#include <exception>

namespace quenmire::tray {

using sharing::SharingHost;

MainScreenHost::MainScreenHost(std::shared_ptr<SharingHost> host)
    : host_(std::move(host)), starts_(std::make_unique<support::SerialQueue>(startQueueLabel)) {}

// Defined here, where SerialQueue is a complete type, as the unique_ptr needs to destroy it.
MainScreenHost::~MainScreenHost() = default;

MakeSharingHost MainScreenHost::factory(std::shared_ptr<sharing::SharingParts> parts,
                                        network::LinuxDropFolder chosenAtLaunch) {
    // The returned function owns its parts and drop folder, so it can make several hosts, which
    // share the same parts.
    return [parts = std::move(parts),
            drop = std::move(chosenAtLaunch)](HostRequest request) -> std::shared_ptr<SharingHostControl> {
        SharingHost::Settings settings;
        settings.policy = SharingHost::Policy::tray();
        settings.serviceName = std::move(request.serviceName);
        settings.advertise = true;
        settings.chooseDropFolder = [drop] { return drop; };
        settings.throttle = std::move(request.throttle);
        settings.readAddresses = std::move(request.addresses);
        return std::make_shared<MainScreenHost>(SharingHost::make(std::move(settings), parts));
    };
}

void MainScreenHost::setOnStatus(std::function<void(const Status& status)> onStatus) {
    host_->onStatus = std::move(onStatus);
}

void MainScreenHost::setOnLog(std::function<void(const std::string& line)> onLog) {
    host_->onLog = std::move(onLog);
}

void MainScreenHost::start(StartDone done) {
    // The job holds the host itself rather than this object. done is called on the start queue, so
    // a caller that needs the main thread must hand the result over.
    starts_->async([host = host_, done = std::move(done)] {
        std::optional<Failure> failure;
        try {
            host->start();
        } catch (const Failure& f) {
            failure = f;
        } catch (const SharingHost::Cancelled&) {
            // A cancelled start reports nothing: done is never called, so no caller may count on
            // hearing back.
            return;
        } catch (const std::exception& e) {
            // The listener could not be made at all: a listener failure to
            // whoever waits for the start, so that it can try again.
            failure = Failure::listenerFailed(e.what());
        }
        // An empty failure means that the start succeeded.
        if (done) done(failure);
    });
}

} // namespace quenmire::tray
