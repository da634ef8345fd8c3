#pragma once

#include "network/AddressGate.h"
#include "network/AddressPolicy.h"
#include "network/DropFolder.h"
#include "network/DropSpace.h"
#include "network/FileTransfer.h"
#include "network/FreeSpace.h"
#include "network/LiveConnections.h"
#include "network/SessionThreads.h"
#include "network/ViewerPassword.h"
#include "rfb/AuthThrottle.h"
#include "rfb/HandshakeDeadlines.h"
#include "rfb/LingeringClose.h"
#include "rfb/PasswordAttempts.h"
#include "rfb/PeerAddress.h"
#include "rfb/SourceSlots.h"
#include "rfb/VNCAuthenticator.h"
#include "support/Clock.h"
#include "support/RandomBytes.h"
#include "support/WorkCount.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace quenmire::network {

// Receives the files that viewers drop onto the shared screen: one TCP
// connection per file on its own port (IPv4), greeted with "QFT1" and
// admitted through the same defences as the RFB listener (the local-network
// gate, the shared wrong-password throttle, a table of transfer slots), then
// served the exchange: the password, the file's header, a free-space check,
// the data into a hidden part file, and the reply with the path it was saved
// under. A refused connection is told why on a short-lived thread.
//
// Threads: the accept loop runs on a thread of its own and does all of
// admission; each admitted transfer runs on a thread of its own, each refusal
// too (at most 8 at once). start() and stop() may be called from any thread;
// the hooks below are set before start() and read without a lock. Log lines
// and onReceived are called with no lock held. Threads hold the receiver
// weakly, except the accept loop, which holds it until it ends: call stop()
// before letting the receiver go.
class FileTransferServer : public std::enable_shared_from_this<FileTransferServer> {
  public:
    using Transfer = FileTransfer;
    // Asked afresh for every connection; when present it decides the password.
    using PasswordProvider = std::function<ViewerPassword()>;

    enum class Notice { spaceUnread, markUnset };

    static constexpr int defaultMaxTransfers = 16;
    static constexpr int defaultMaxTransfersPerSource = 4;
    // Refusals beyond the slots that stay to tell the peer why, each on a thread.
    static constexpr int maxLingeringRefusals = 8;

    struct Setup {
        // The password check; none = drops need no password.
        std::shared_ptr<const rfb::VNCAuthenticator> authenticator{};
        PasswordProvider password{};
        // The drop folder; required unless every drop is refused.
        std::optional<std::string> destination{};
        // The user's home folder, for the leading-dot rule; none: the user
        // has none, and no saved name is unhidden.
        std::optional<std::string> home{};
        // Shared with the RFB listener; required.
        std::shared_ptr<rfb::AuthThrottle> throttle{};
        // When present, every file is refused with this text after its header.
        std::optional<std::string> refusingEveryDrop{};
        int maxTransfers = defaultMaxTransfers;
        int maxTransfersPerSource = defaultMaxTransfersPerSource;
        AddressPolicy addresses = AddressPolicy::localNetworkOnly();
        // Monotonic seconds, for the gate, the slots and every deadline.
        support::Clock uptime = support::uptimeSeconds;
        // Wall-clock seconds, for the age of part files.
        support::Clock wallClock = support::wallClockSeconds;
        // Counts the accept loop's, the transfers' and the refusals' threads,
        // so that the owner can wait for them after stop(); none: not counted.
        std::shared_ptr<support::WorkCount> work{};
    };

    static std::shared_ptr<FileTransferServer> make(Setup setup);
    ~FileTransferServer();

    FileTransferServer(const FileTransferServer&) = delete;
    FileTransferServer& operator=(const FileTransferServer&) = delete;

    // Opens the listening socket on `port` (0 = any free port) and starts the
    // accept loop. Throws PortInUseError when another program holds the port,
    // RFBError::malformed for any other failure; nothing changes then.
    void start(std::uint16_t port);
    // Stops taking connections and ends every open transfer; each finishes
    // on its own thread. start() may follow.
    void stop();

    // The port the listening socket is bound to; none without a socket.
    std::optional<std::uint16_t> boundPort() const;
    // Transfer slots held now (a transfer holds one until its data has arrived).
    int transfersInUse() const { return transfers_.heldInAll(); }

    // Opens an IPv4 listening socket on any address; throws as start().
    static int makeListener(std::uint16_t port);

    // Hooks and settings.
    // Told the running total of data bytes after every read.
    std::function<void(std::int64_t received)> afterEachReceive;
    // Runs after a right password, before the result byte is sent.
    std::function<void()> beforeGoAhead;
    // The name of the hidden file that receives the data.
    std::function<std::string()> partName = [] { return DropFolder::freshPartName(); };
    std::function<FreeSpace(const std::string& path)> readFreeSpace = FreeSpace::of;
    // Marks a received file as downloaded; throws when it cannot. Linux has
    // no such mark, so nothing is set by default.
    std::function<void(const std::string& path)> markReceived;
    // Where the 16-byte challenges come from.
    support::RandomSource randomBytes = support::systemRandomBytes;
    double lingerSeconds = rfb::LingeringClose::seconds;
    rfb::HandshakeDeadlines handshakeDeadlines = rfb::HandshakeDeadlines::standard;
    // Every log line of the receiver.
    std::function<void(const std::string& line)> onState;
    // The saved path of every received file.
    std::function<void(const std::string& path)> onReceived;
    // A connection has ended, however far it got; on its own thread.
    std::function<void()> onConnectionEnded;

  private:
    explicit FileTransferServer(Setup setup);

    // Admission and refusals (FileTransferServer.cpp).
    void acceptLoop(int listenFD);
    void admit(const std::shared_ptr<Transfer>& transfer, LiveConnections::Token token,
               const std::optional<rfb::PeerAddress>& peer);
    void refuseLater(const std::shared_ptr<Transfer>& transfer, LiveConnections::Token token,
                     const std::string& reason);
    void logSlotRefusal(const rfb::SourceSlots::Refusal& refusal,
                        const std::optional<rfb::PeerAddress>& peer);
    void logGiveUp(const rfb::SourceSlots::GivenUp& gaveUp, const std::optional<rfb::PeerAddress>& newcomer);

    // The exchange (FileDropExchange.cpp).
    void handle(Transfer& transfer, rfb::PasswordAttempts& attempts,
                const std::shared_ptr<const rfb::VNCAuthenticator>& authenticator,
                rfb::SourceSlots::Slot& slot);
    // The greeting and the password flag; false when the exchange is over.
    bool greet(Transfer& transfer, rfb::PasswordAttempts& attempts, bool asksPassword,
               rfb::SourceSlots::Slot& slot);
    // The challenge and its response; true when the password was right.
    bool prove(Transfer& transfer, rfb::PasswordAttempts& attempts,
               const rfb::VNCAuthenticator& authenticator, rfb::SourceSlots::Slot& slot);
    void refuse(Transfer& transfer, const std::string& reason, bool greeted);
    std::optional<std::int64_t> claimRoom(std::uint64_t size, Transfer& transfer);
    std::string receive(const std::string& name, std::uint64_t size, Transfer& transfer, std::int64_t claim,
                        const std::function<void()>& arrived);
    std::string claimName(const std::string& name, const std::string& partPath);

    // True the first time `notice` is given.
    bool firstNotice(Notice notice);
    void say(const std::string& line) const;

    const std::shared_ptr<const rfb::VNCAuthenticator> authenticator_;
    const PasswordProvider password_;
    // Empty when every drop is refused.
    const std::string destination_;
    const std::optional<std::string> home_;
    const std::optional<std::string> refusal_;
    const std::shared_ptr<rfb::AuthThrottle> throttle_;
    const support::Clock uptime_;
    const support::Clock wallClock_;
    const std::shared_ptr<support::WorkCount> work_;

    // Written by start() and stop(), read by the accept loop without a lock.
    std::atomic<int> listenFD_{-1};
    std::atomic<bool> running_{false};
    // Orders forgetting the listening socket with shutting it down (start,
    // stop) or closing it (the accept loop).
    mutable std::mutex listenLock_;

    // Shared with the threads that may outlive the receiver.
    const std::shared_ptr<LiveConnections> live_;
    AddressGate addresses_;
    rfb::SourceSlots transfers_;
    // The transfer threads, kept within the slots of `transfers_`.
    const std::shared_ptr<SessionThreads> transferThreads_;
    DropSpace space_;

    std::mutex refusalLock_; // guards lingeringRefusals_
    int lingeringRefusals_ = 0;

    std::mutex nameLock_; // held while a received file claims its name

    std::mutex noticeLock_; // guards said_
    std::set<Notice> said_;
};

} // namespace quenmire::network
