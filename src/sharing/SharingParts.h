#pragma once

#include "network/FileTransferServer.h"
#include "network/RfbListener.h"
#include "network/ServiceAdvertiser.h"
#include "sharing/HostScreen.h"
#include "sharing/IdleInhibitor.h"
#include "sharing/ShareListener.h"
#include "sharing/ShareReceiver.h"
#include "support/JobQueue.h"

#include <functional>
#include <memory>
#include <string>

namespace quenmire::sharing {

// What the sharing host builds its shares from. Each member's default is
// the production one: a RfbListener as the listener (advertising through
// the given advertiser), a FileTransferServer as the file-drop receiver, and
// the screen as the program's opener opens it for each attempt (the tray's
// main screen, MainScreen::opener; quenmire-server's desktop). Tests
// override members to drive the host through fakes.
//
// Threads: the host calls every member from the thread of a start; members
// must not call back into the host.
class SharingParts {
  public:
    // `inhibitor` keeps the desktop from idling while the host shares; `advertiser` is required
    // only by a host that advertises; `connectionEnded` is told, from any
    // thread, each time a viewer's or a drop's connection ends.
    explicit SharingParts(std::shared_ptr<IdleInhibitor> inhibitor, HostScreen::Open openScreen = {},
                          std::shared_ptr<network::ServiceAdvertiser> advertiser = {},
                          std::function<void()> connectionEnded = {});
    virtual ~SharingParts() = default;

    // The listener of one bind, from the host's part of its setup (the
    // advertiser is added here).
    virtual std::shared_ptr<ShareListener> makeListener(network::RfbListener::Setup setup);
    // The file-drop receiver of one attempt.
    virtual std::shared_ptr<ShareReceiver> makeReceiver(network::FileTransferServer::Setup setup);
    // The screen of one attempt, whose viewers are shown `serviceName`.
    // Throws as the opener does, and std::logic_error without one.
    virtual std::shared_ptr<HostScreen> openScreen(const std::string& serviceName);
    // What holds off the desktop's idling for the host; asked once.
    virtual std::shared_ptr<IdleInhibitor> idleInhibitor() { return inhibitor_; }
    // Where the wait for a listener's first event times out; asked once.
    virtual std::shared_ptr<support::JobQueue> timers();
    // Where the idle inhibitions change, in order; asked once, and owned by
    // the host alone.
    virtual std::shared_ptr<support::JobQueue> inhibitionQueue();
    // The pause between two binds of a busy port.
    virtual void pause(double seconds);
    // Whether a start without a password shares with no password at all.
    // Only a test's parts say yes; nothing a person sets reaches it.
    virtual bool sharesWithoutPassword() const { return false; }

  private:
    const std::shared_ptr<IdleInhibitor> inhibitor_;
    const HostScreen::Open openScreen_;
    const std::shared_ptr<network::ServiceAdvertiser> advertiser_;
    const std::function<void()> connectionEnded_;
};

} // namespace quenmire::sharing
