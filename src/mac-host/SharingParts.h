#pragma once

#include "mac-host/MacEventPoster.h"
#include "mac-host/MacKeyLayout.h"
#include "mac-host/NSPasteboardClipboard.h"
#include "mac-host/PowerManagement.h"
#include "mac-host/ScreenCaptureKit.h"
#include "mac-host/ShareListener.h"
#include "mac-host/ShareReceiver.h"
#include "network/BonjourServer.h"
#include "network/FileTransferServer.h"
#include "network/ServiceAdvertiser.h"
#include "rfb/CaptureSource.h"
#include "rfb/Clipboard.h"
#include "rfb/InputSink.h"
#include "support/JobQueue.h"

#include <memory>
#include <string>

namespace RemoteFramebufferServer {

// The platform services behind the `main` screen: the display capture, the
// event poster with the keyboard layouts it types through, and the
// pasteboard. The program fills them in with its platform's kits.
struct MainScreenKits {
    std::shared_ptr<ScreenCaptureKit> capture;
    std::shared_ptr<MacEventPoster> poster;
    std::shared_ptr<const MacKeyLayout> layout;
    std::shared_ptr<MacPasteboard> pasteboard;
};

// What the sharing host builds its shares from. Each member's default is
// the production one: a BonjourServer as the listener (advertising through
// the given advertiser), a FileTransferServer as the file-drop receiver, and
// the main display captured, typed into and shared through the given kits.
// Tests override members to drive the host through fakes.
//
// Threads: the host calls every member from the thread of a start; members
// must not call back into the host.
class SharingParts {
  public:
    // What a capture screen is made of for one attempt.
    struct ScreenPieces {
        std::shared_ptr<CaptureSource> source;
        std::shared_ptr<InputSink> input;
        std::shared_ptr<Clipboard> clipboard;
    };

    // `power` holds the host's power assertions; `advertiser` is required
    // only by a host that advertises.
    explicit SharingParts(std::shared_ptr<PowerManagement> power, MainScreenKits kits = {},
                          std::shared_ptr<ServiceAdvertiser> advertiser = {});
    virtual ~SharingParts() = default;

    // The listener of one bind, from the host's part of its setup (the
    // advertiser is added here).
    virtual std::shared_ptr<ShareListener> makeListener(BonjourServer::Setup setup);
    // The file-drop receiver of one attempt.
    virtual std::shared_ptr<ShareReceiver> makeReceiver(FileTransferServer::Setup setup);
    // The three pieces of the main display's share, named `serviceName` and
    // drawing the pointer. Throws std::logic_error without the kits.
    virtual ScreenPieces makeMainScreen(const std::string& serviceName);
    // The power manager behind the host's assertions; asked once.
    virtual std::shared_ptr<PowerManagement> powerManagement() { return power_; }
    // Where the wait for a listener's first event times out; asked once.
    virtual std::shared_ptr<Support::JobQueue> timers();
    // The pause between two binds of a busy port.
    virtual void pause(double seconds);
    // Whether a start without a password shares with no password at all.
    // Only a test's parts say yes; nothing a person sets reaches it.
    virtual bool sharesWithoutPassword() const { return false; }

  private:
    const std::shared_ptr<PowerManagement> power_;
    const MainScreenKits kits_;
    const std::shared_ptr<ServiceAdvertiser> advertiser_;
};

} // namespace RemoteFramebufferServer
