/*
 * Builds the production parts of a share and fits the network servers to the interfaces the host
 * drives. Handlers are set on the wrapper, which passes them to its server just before starting
 * it, so they must be in place before `start()`. The end-of-connection callback goes to the server
 * directly when it is made.
 */
#include "sharing/SharingParts.h"

#include "support/SerialQueue.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quenmire::sharing {

using network::FileTransferServer;
using network::RfbListener;
using network::ServiceAdvertiser;
namespace {

// A RfbListener behind the host's listener seam.
class RfbShareListener final : public ShareListener {
  public:
    explicit RfbShareListener(std::shared_ptr<RfbListener> server) : server_(std::move(server)) {}

    void start(std::uint16_t port, std::shared_ptr<support::JobQueue> queue) override {
        // Copied once, here: a handler set on the wrapper after this does not reach the server.
        server_->onState = onState;
        server_->onViewerCountChanged = onViewerCountChanged;
        server_->onListenerEvent = onListenerEvent;
        server_->start(port, std::move(queue));
    }
    void stop() override { server_->stop(); }
    std::optional<std::uint16_t> boundPort() const override { return server_->boundPort(); }

  private:
    const std::shared_ptr<RfbListener> server_;
};

// A FileTransferServer behind the host's receiver seam. The receiver itself
// may start again after a stop; this one never does, so that a stop that
// overtakes a start keeps the socket closed.
class FileDropShareReceiver final : public ShareReceiver {
  public:
    explicit FileDropShareReceiver(std::shared_ptr<FileTransferServer> receiver)
        : receiver_(std::move(receiver)) {}
    // Closes the receiver even when nobody stopped it; after an earlier `stop()` the receiver is
    // simply told again.
    ~FileDropShareReceiver() override { stop(); }

    void start(std::uint16_t port) override {
        // Held through the receiver's own start, so an overtaking `stop()` either comes first and
        // turns this call into a no-op, or waits and then closes what was opened.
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

SharingParts::SharingParts(std::shared_ptr<IdleInhibitor> inhibitor, HostScreen::Open openScreen,
                           std::shared_ptr<ServiceAdvertiser> advertiser,
                           std::function<void()> connectionEnded)
    : inhibitor_(std::move(inhibitor)), openScreen_(std::move(openScreen)),
      advertiser_(std::move(advertiser)), connectionEnded_(std::move(connectionEnded)) {}

std::shared_ptr<ShareListener> SharingParts::makeListener(RfbListener::Setup setup) {
    // Replaces whatever advertiser the given setup carried.
    setup.advertiser = advertiser_;
    auto server = RfbListener::make(std::move(setup));
    // Set before the wrapper is returned, so it is there before the host can start the listener.
    server->onConnectionEnded = connectionEnded_;
    return std::make_shared<RfbShareListener>(std::move(server));
}

std::shared_ptr<ShareReceiver> SharingParts::makeReceiver(FileTransferServer::Setup setup) {
    auto receiver = FileTransferServer::make(std::move(setup));
    receiver->onConnectionEnded = connectionEnded_;
    return std::make_shared<FileDropShareReceiver>(std::move(receiver));
}

std::shared_ptr<HostScreen> SharingParts::openScreen(const std::string& serviceName) {
    // The constructor accepts a missing opener, so its absence shows only here, at the first
    // attempt to open a screen.
    if (!openScreen_) throw std::logic_error("the screen needs the program's opener");
    return openScreen_(serviceName);
}

// Each call makes a new queue. Time-outs and inhibitions get separate ones, so an inhibition
// change that hangs does not delay a time-out.
std::shared_ptr<support::JobQueue> SharingParts::timers() {
    return std::make_shared<support::SerialQueue>("timeouts");
}

std::shared_ptr<support::JobQueue> SharingParts::inhibitionQueue() {
    return std::make_shared<support::SerialQueue>("inhibit");
}

// Blocks the calling thread. Fractions count: 0.05 sleeps for at least 50 ms.
void SharingParts::pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace quenmire::sharing
