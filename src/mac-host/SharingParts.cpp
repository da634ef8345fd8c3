/*
 * Makes the production pieces that a sharing host runs on. The listener and the receiver are
 * wrapped in adapters that pass the host's callbacks on at `start()` and forward the other calls,
 * while the screen pieces are built from the platform kits given at construction. Those kits and
 * the advertiser are kept and shared by whatever is made from them.
 */
#include "mac-host/SharingParts.h"

#include "mac-host/CGEventInput.h"
#include "mac-host/ScreenCaptureSource.h"
#include "support/SerialQueue.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace RemoteFramebufferServer {
namespace {

// A BonjourServer behind the host's listener seam.
class BonjourShareListener final : public ShareListener {
  public:
    explicit BonjourShareListener(std::shared_ptr<BonjourServer> server) : server_(std::move(server)) {}

    void start(std::uint16_t port, std::shared_ptr<Support::JobQueue> queue) override {
        // The callbacks are copied here, so one set on this object after `start()` does not reach
        // the server.
        server_->onState = onState;
        server_->onViewerCountChanged = onViewerCountChanged;
        server_->onListenerEvent = onListenerEvent;
        server_->start(port, std::move(queue));
    }
    void stop() override { server_->stop(); }
    std::optional<std::uint16_t> boundPort() const override { return server_->boundPort(); }

  private:
    const std::shared_ptr<BonjourServer> server_;
};

// A FileTransferServer behind the host's receiver seam. The receiver itself
// may start again after a stop; this one never does, so that a stop that
// overtakes a start keeps the socket closed.
class FileDropShareReceiver final : public ShareReceiver {
  public:
    explicit FileDropShareReceiver(std::shared_ptr<FileTransferServer> receiver) : receiver_(std::move(receiver)) {}
    // Closes the socket even when the owner never called `stop()`; after an earlier stop, the
    // receiver is simply told once more.
    ~FileDropShareReceiver() override { stop(); }

    void start(std::uint16_t port) override {
        // Held across the receiver's start, so a concurrent `stop()` either waits and then closes
        // the opened socket, or comes first and makes this call return without opening one.
        std::lock_guard guard(lock_);
        if (stopped_) return;
        receiver_->onState = onState;
        receiver_->onReceived = onReceived;
        receiver_->start(port);
    }
    void stop() override {
        std::lock_guard guard(lock_);
        stopped_ = true;
        receiver_->stop();
    }
    std::optional<std::uint16_t> boundPort() const override { return receiver_->boundPort(); }

  private:
    const std::shared_ptr<FileTransferServer> receiver_;
    std::mutex lock_; // orders start() with stop(); guards stopped_
    bool stopped_ = false;
};

} // namespace

SharingParts::SharingParts(std::shared_ptr<PowerManagement> power, MainScreenKits kits,
                           std::shared_ptr<ServiceAdvertiser> advertiser)
    : power_(std::move(power)), kits_(std::move(kits)), advertiser_(std::move(advertiser)) {}

std::shared_ptr<ShareListener> SharingParts::makeListener(BonjourServer::Setup setup) {
    // Replaces any advertiser the caller put in the setup.
    setup.advertiser = advertiser_;
    return std::make_shared<BonjourShareListener>(BonjourServer::make(std::move(setup)));
}

std::shared_ptr<ShareReceiver> SharingParts::makeReceiver(FileTransferServer::Setup setup) {
    return std::make_shared<FileDropShareReceiver>(FileTransferServer::make(std::move(setup)));
}

SharingParts::ScreenPieces SharingParts::makeMainScreen(const std::string& serviceName) {
    // All four kits are checked before anything is made, so a missing one throws without leaving
    // some pieces built.
    if (!kits_.capture || !kits_.poster || !kits_.layout || !kits_.pasteboard)
        throw std::logic_error("the main screen needs the platform's capture, input and pasteboard kits");
    return ScreenPieces{ScreenCaptureSource::make(serviceName, true, kits_.capture),
                        std::make_shared<CGEventInput>(kits_.poster, kits_.layout),
                        std::make_shared<NSPasteboardClipboard>(kits_.pasteboard)};
}

std::shared_ptr<Support::JobQueue> SharingParts::timers() {
    // Each call makes a new queue, so jobs of two callers do not wait for each other.
    return std::make_shared<Support::SerialQueue>("com.quenmirelabs.server.timeouts");
}

// Blocks the calling thread; fractions count, so 0.25 waits at least 250 ms.
void SharingParts::pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

} // namespace RemoteFramebufferServer
