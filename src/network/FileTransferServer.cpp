/*
 * Listens for file-drop connections and gives them short-lived threads, either to run the exchange
 * or to tell the viewer why it is refused. The accept loop registers a connection with live_, and
 * admit() then checks its address, the password setup, earlier wrong passwords and the free slots,
 * in that order. The threads hold the server weakly and lock it when they run. running_ and
 * listenFD_ tell a loop whether it is still the current one, and listenLock_ covers swapping and
 * closing the listening descriptor.
 */
#include "network/FileTransferServer.h"

#include "network/AcceptLoop.h"
#include "network/DropFolder.h"
#include "network/FileDropWire.h"
#include "network/PortInUseError.h"
#include "network/ShortLivedThread.h"
#include "network/SocketAccept.h"
#include "rfb/RFBError.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <variant>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quenmire::network {

using rfb::describePeer;
using rfb::PasswordAttempts;
using rfb::PeerAddress;
using rfb::RFBError;
using rfb::SourceSlots;
using rfb::VNCAuthenticator;

namespace {

constexpr const char* channel = "file transfer: ";
constexpr double reportInterval = SocketAccept::repeatedLineSeconds;
constexpr const char* acceptThreadName = "file-drop.accept";
constexpr const char* transferThreadName = "file-drop.transfer";
constexpr const char* refusalThreadName = "Quenmire file-drop refusal";

// The drop folder, which only a receiver that refuses every drop goes without.
std::string destinationOf(const FileTransferServer::Setup& setup) {
    // An empty path counts as no folder. The result can be empty only for a receiver that refuses
    // every drop; in other cases the exception leaves make() without a server.
    if (setup.destination && !setup.destination->empty()) return *setup.destination;
    if (setup.refusingEveryDrop) return {};
    throw std::invalid_argument("the file-drop receiver needs a drop folder");
}

} // namespace

// start(), admit() and refuseLater() use weak_from_this(), which gives an empty pointer unless a
// shared_ptr owns the server.
std::shared_ptr<FileTransferServer> FileTransferServer::make(Setup setup) {
    return std::shared_ptr<FileTransferServer>(new FileTransferServer(std::move(setup)));
}

// Members are initialised in the order the class declares them, not in the order of this list.
// uptime_ must be declared before addresses_ and transfers_, and transfers_ before
// transferThreads_, because the later ones read the earlier.
FileTransferServer::FileTransferServer(Setup setup)
    : authenticator_(std::move(setup.authenticator)), password_(std::move(setup.password)),
      destination_(destinationOf(setup)), home_(std::move(setup.home)),
      refusal_(std::move(setup.refusingEveryDrop)), throttle_(std::move(setup.throttle)),
      uptime_(std::move(setup.uptime)), wallClock_(std::move(setup.wallClock)), work_(std::move(setup.work)),
      live_(std::make_shared<LiveConnections>()),
      addresses_(std::move(setup.addresses), reportInterval, channel, uptime_),
      transfers_(setup.maxTransfers, setup.maxTransfersPerSource, reportInterval, uptime_),
      transferThreads_(std::make_shared<SessionThreads>(transfers_.total())) {}

// The listening socket belongs to its accept loop, which closes it, even when
// the receiver is gone before the loop begins.
FileTransferServer::~FileTransferServer() = default;

// Returns a listening socket that the caller must close, or throws with none left open. With port
// 0 the system picks a free port, which boundPort() then tells.
int FileTransferServer::makeListener(std::uint16_t port) {
    // Not blocking: the accept loop accepts only after poll() said that a
    // connection waits, and one that died meanwhile must not block it.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw RFBError::malformed("could not open a network socket (errno " + std::to_string(errno) + ")");
    int on = 1;
    // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    sockaddr_storage storage{};
    std::memcpy(&storage, &address, sizeof address);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&storage), sizeof address) != 0 || listen(fd, 8) != 0) {
        // Copied first, because close() may change errno.
        int error = errno;
        close(fd);
        if (error == EADDRINUSE && port != 0) throw PortInUseError(port);
        throw RFBError::malformed("could not listen on port " + std::to_string(port) + " (errno " +
                                  std::to_string(error) + ")");
    }
    return fd;
}

std::optional<std::uint16_t> FileTransferServer::boundPort() const {
    // Held to the end, because the accept loop closes the socket under the same lock; otherwise
    // the number could belong to something else by the time it is asked about.
    std::lock_guard guard(listenLock_);
    int fd = listenFD_.load();
    if (fd < 0) return std::nullopt;
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0 || storage.ss_family != AF_INET)
        return std::nullopt;
    sockaddr_in address;
    std::memcpy(&address, &storage, sizeof address);
    return ntohs(address.sin_port);
}

void FileTransferServer::start(std::uint16_t port) {
    // Comes first, so that when it throws, an earlier listener is still untouched.
    int fd = makeListener(port);
    {
        // A loop still running from an earlier start() is woken to end and close its socket.
        std::lock_guard guard(listenLock_);
        int earlier = listenFD_.exchange(fd);
        if (earlier >= 0) shutdown(earlier, SHUT_RDWR);
    }
    // Both must happen before the thread starts: a loop that finds running_ false ends without
    // accepting anything.
    running_.store(true);
    live_->reopen();

    std::string shownPort = std::to_string(boundPort().value_or(port));
    if (refusal_) {
        say("file transfer on :" + shownPort + ", refusing every file: " + *refusal_);
    } else {
        say("file transfer on :" + shownPort + " -> " + destination_);
    }

    std::weak_ptr<FileTransferServer> weak = weak_from_this();
    bool started = ShortLivedThread::start(
        acceptThreadName, 0,
        [weak, fd] {
            if (auto self = weak.lock()) {
                self->acceptLoop(fd);
            } else {
                close(fd);
            }
        },
        work_);
    if (!started) {
        std::lock_guard guard(listenLock_);
        int expected = fd;
        // running_ is cleared only if listenFD_ still holds this socket; a stop() or another
        // start() in between has already set its own state. No loop exists to close the socket, so
        // it is closed here.
        if (listenFD_.compare_exchange_strong(expected, -1)) running_.store(false);
        close(fd);
        throw RFBError::malformed("could not start the thread that takes file-drop connections");
    }
}

// Does not wait for the accept loop or the transfers: they are told to end and clean up on their
// own threads.
void FileTransferServer::stop() {
    running_.store(false);
    {
        // Shut down, not closed: the accept loop closes the socket when it
        // ends, so it never accepts on a number that the next start() has reused.
        std::lock_guard guard(listenLock_);
        int fd = listenFD_.exchange(-1);
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    live_->endAll();
}

void FileTransferServer::acceptLoop(int listenFD) {
    // Done before the first connection is accepted, and skipped when every drop is refused, since
    // there may then be no folder.
    if (!refusal_) DropFolder::removeOrphanedParts(destination_, wallClock_());
    SocketAccept::FailureReport failures(reportInterval);
    // The second test is needed because a new start() makes running_ true again. The new socket
    // cannot have the same number while this loop still holds the old one open, so the old loop
    // sees that it is over.
    auto stillListening = [&] { return running_.load() && listenFD_.load() == listenFD; };

    // stop() and the next start() end the loop by shutting the socket down,
    // which wakes its wait.
    if (stillListening()) {
        AcceptLoop loop;
        loop.run(listenFD, [&]() -> int {
            if (!stillListening()) {
                loop.cancel();
                return 0;
            }
            std::variant<SocketAccept::Accepted, int> taken = SocketAccept::acceptOne(listenFD);
            if (const int* error = std::get_if<int>(&taken)) {
                // An accept that fails because stop() shut the socket down ends the loop here,
                // before anything is logged.
                if (!stillListening()) loop.cancel();
                if (*error == 0 || loop.isCancelled()) return 0;
                if (!SocketAccept::isListenerGone(*error) && failures.due(uptime_()))
                    say(std::string(channel) + SocketAccept::failureLine(*error));
                return *error;
            }
            auto& accepted = std::get<SocketAccept::Accepted>(taken);
            auto transfer = std::make_shared<Transfer>(accepted.socket, uptime_);
            // Registered before admit(), so that stop() can end the connection even while it is
            // being refused. Without a token it is closed at once, with no reply.
            std::optional<LiveConnections::Token> token = live_->add([transfer] { transfer->end(); });
            if (!token) {
                transfer->closeOnce();
                return 0;
            }
            admit(transfer, *token, accepted.peer);
            return 0;
        });
    }
    // Forgotten and closed in one step, so that stop() and start() never shut
    // down a number that the system has handed out again.
    std::lock_guard guard(listenLock_);
    int expected = listenFD;
    // Changes nothing if a later start() has already put its own socket there.
    listenFD_.compare_exchange_strong(expected, -1);
    close(listenFD);
}

// Runs on the accept thread, so it must not wait for the viewer: refusals go to refuseLater() and
// the exchange gets a thread of its own. On every path the token must be removed and the transfer
// closed, by this function or by the thread it starts.
void FileTransferServer::admit(const std::shared_ptr<Transfer>& transfer, LiveConnections::Token token,
                               const std::optional<PeerAddress>& peer) {
    AddressGate::Verdict verdict = addresses_.admit(peer);
    if (auto* refused = std::get_if<AddressGate::Refused>(&verdict)) {
        if (refused->line) say(*refused->line);
        refuseLater(transfer, token, FileDropWire::localNetworkOnly);
        return;
    }

    std::weak_ptr<FileTransferServer> weak = weak_from_this();
    // The log callback holds the server weakly, because `attempts` is kept by the transfer's
    // thread and may outlast it.
    auto attempts =
        std::make_shared<PasswordAttempts>(peer, throttle_, channel, [weak](const std::string& line) {
            if (auto self = weak.lock()) self->say(line);
        });

    std::shared_ptr<const VNCAuthenticator> authenticator = authenticator_;
    // When set, password_ is asked anew for each connection that gets this far, and its answer
    // replaces authenticator_. A null authenticator makes handle() skip the password, so only the
    // Open answer sets it; the two remaining cases refuse the connection.
    if (password_) {
        ViewerPassword answer = password_();
        if (auto* ask = std::get_if<ViewerPassword::VNCAuthentication>(&answer.value)) {
            authenticator = ask->authenticator;
        } else if (std::holds_alternative<ViewerPassword::Open>(answer.value)) {
            authenticator = nullptr;
        } else if (std::holds_alternative<ViewerPassword::Refused>(answer.value)) {
            say(std::string(channel) + "refused a connection: the password file cannot be used");
            refuseLater(transfer, token, ViewerPassword::fileDropReason);
            return;
        } else {
            say(std::string(channel) + "refused a connection: no password is set");
            refuseLater(transfer, token, ViewerPassword::notSetFileDropReason);
            return;
        }
    }

    if (authenticator) {
        // Turned away before it takes a slot. greet() asks again later, on the transfer's thread.
        if (std::optional<std::string> wait = attempts->refusedFor()) {
            refuseLater(transfer, token,
                        "too many wrong passwords from " + attempts->source().description() +
                            "; try again in " + *wait);
            return;
        }
    }

    SourceSlots::Admission admission = transfers_.reserve(peer);
    if (auto* refused = std::get_if<SourceSlots::Refused>(&admission)) {
        logSlotRefusal(refused->refusal, peer);
        refuseLater(transfer, token,
                    refused->refusal.because == SourceSlots::Pressure::allFull
                        ? FileDropWire::tooManyTransfers
                        : FileDropWire::tooManyFromThisComputer);
        return;
    }
    auto& admitted = std::get<SourceSlots::Admitted>(admission);
    // The reservation may have succeeded by giving up another connection, which is logged with the
    // newcomer that took its place.
    if (admitted.gaveUp) logGiveUp(*admitted.gaveUp, peer);
    std::shared_ptr<SourceSlots::Slot> slot = admitted.slot;
    slot->ends([transfer] { transfer->end(); });

    std::shared_ptr<LiveConnections> live = live_;
    // After the reservation, so that a transfer given up to this one is
    // already on its way out.
    std::shared_ptr<SessionThreads> threads = transferThreads_;
    // Each successful enter() needs one leave(), made by the thread at its end or below when no
    // thread started. If there is no place, the connection is closed without a reply.
    if (!threads->enter()) {
        slot->release();
        live->remove(token);
        transfer->closeOnce();
        return;
    }
    bool started = ShortLivedThread::start(
        transferThreadName, 0,
        [weak, transfer, token, attempts, authenticator, slot, live, threads] {
            // The strong pointer keeps the server alive for the whole exchange. If the server is
            // already gone the exchange is skipped but the cleanup still runs, which is why slot,
            // live and threads are captured separately.
            auto self = weak.lock();
            if (self) self->handle(*transfer, *attempts, authenticator, *slot);
            slot->release();
            live->remove(token);
            transfer->closeOnce();
            if (self && self->onConnectionEnded) self->onConnectionEnded();
            threads->leave();
        },
        work_);
    if (!started) {
        threads->leave();
        slot->release();
        live->remove(token);
        transfer->closeOnce();
    }
}

// Gives the reason on a separate thread, because refuse() lingers and would hold up the accept
// loop. At most maxLingeringRefusals of these run at once; beyond that, or when no thread starts,
// the connection is closed without a reason.
void FileTransferServer::refuseLater(const std::shared_ptr<Transfer>& transfer, LiveConnections::Token token,
                                     const std::string& reason) {
    bool room = false;
    {
        std::lock_guard guard(refusalLock_);
        if (lingeringRefusals_ < maxLingeringRefusals) {
            ++lingeringRefusals_;
            room = true;
        }
    }
    std::shared_ptr<LiveConnections> live = live_;
    if (room) {
        std::weak_ptr<FileTransferServer> weak = weak_from_this();
        bool started = ShortLivedThread::start(
            refusalThreadName, 0,
            [weak, transfer, token, reason, live] {
                if (auto self = weak.lock()) self->refuse(*transfer, reason, false);
                // Locked again, since the server may have gone after refuse() returned; its
                // counter is then gone as well.
                if (auto self = weak.lock()) {
                    std::lock_guard guard(self->refusalLock_);
                    --self->lingeringRefusals_;
                }
                live->remove(token);
                transfer->closeOnce();
                if (auto self = weak.lock(); self && self->onConnectionEnded) self->onConnectionEnded();
            },
            work_);
        if (started) return;
        // The thread that would have given this place back never ran.
        std::lock_guard guard(refusalLock_);
        --lingeringRefusals_;
    }
    live->remove(token);
    transfer->closeOnce();
}

void FileTransferServer::logSlotRefusal(const SourceSlots::Refusal& refusal,
                                        const std::optional<PeerAddress>& peer) {
    // `report` governs the log line only; admit() refuses the connection either way.
    if (!refusal.report) return;
    if (refusal.because == SourceSlots::Pressure::allFull) {
        say(std::string(channel) + "all " + std::to_string(transfers_.total()) +
            " transfers are in use, each past its password; turning more away until one finishes");
    } else {
        say(std::string(channel) + "too many transfers at once from " + describePeer(peer) + " (" +
            std::to_string(transfers_.perSource()) +
            ", each past its password); turning more away until one finishes");
    }
}

void FileTransferServer::logGiveUp(const SourceSlots::GivenUp& gaveUp,
                                   const std::optional<PeerAddress>& newcomer) {
    if (!gaveUp.report) return;
    // When all slots are full, the connection given up may come from another address, so both are
    // named. Otherwise it is the newcomer's own source that loses one.
    if (gaveUp.because == SourceSlots::Pressure::allFull) {
        say(std::string(channel) + "all " + std::to_string(transfers_.total()) +
            " transfers are in use; letting " + describePeer(newcomer) +
            " in by giving up a connection from " + describePeer(gaveUp.peer) + ", " +
            SourceSlots::detail(gaveUp));
    } else {
        say(std::string(channel) + "too many transfers at once from " + describePeer(newcomer) + " (" +
            std::to_string(transfers_.perSource()) + "); letting its newest in by giving up its connection " +
            SourceSlots::detail(gaveUp));
    }
}

bool FileTransferServer::firstNotice(Notice notice) {
    std::lock_guard guard(noticeLock_);
    // insert() reports true only for a notice not yet in the set, so each is said once in the
    // server's lifetime. Transfer threads call this at the same time, hence the lock.
    return said_.insert(notice).second;
}

void FileTransferServer::say(const std::string& line) const {
    // Without a handler the line is dropped. The accept thread and several transfer threads may
    // call the handler at once, and no lock is taken here, so it has to cope with that.
    if (onState) onState(line);
}

} // namespace quenmire::network
