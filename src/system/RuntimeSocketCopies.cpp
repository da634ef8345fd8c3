#include "system/RuntimeSocketCopies.h"

#include "network/AcceptLoop.h"
#include "network/SocketAccept.h"
#include "support/FileDescriptor.h"
#include "support/PrivateFile.h"
#include "support/RandomBytes.h"
#include "support/ThreadName.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quenmire::system {

using network::AcceptLoop;

namespace {

using support::FileDescriptor;

const std::string handOverRequest = "handOver";
// Followed by a space and the asking copy's startup identity, if it has one.
const std::string showPanelRequest = "showPanel";
// The longest request, with room to tell a longer one apart.
constexpr std::size_t requestBytes = 16 + tray::StartupIdentity::longest;
// How long a connected copy has to send its request.
constexpr int requestWaitMilliseconds = 1000;
// The least time between two lines about refused requests, or about
// connections that could not be taken; whoever can connect could otherwise
// fill the log.
constexpr double reportInterval = 10;

std::string systemWords(int error) {
    return std::strerror(error);
}

std::optional<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

FileDescriptor unixSocket(int flags = 0) {
    return FileDescriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
}

// The user of the process at the other end of `fd`; none when the system
// cannot tell.
std::optional<std::uint32_t> peerUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

// Why `folder` must not hold the sockets: every copy trusts what it finds
// there, and removes what refuses connections, so only this user may have
// put it there or be able to change it. None when it may.
std::optional<std::string> unsafeFolder(const std::string& folder) {
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0)
        return "cannot read the folder for the copies' sockets " + folder + ": " + systemWords(errno);
    if (!S_ISDIR(status.st_mode))
        return "the path for the copies' sockets " + folder + " is not a folder; it is not used";
    if (status.st_uid != geteuid())
        return "the folder for the copies' sockets " + folder + " belongs to user " +
               std::to_string(status.st_uid) + "; it is not used";
    if ((status.st_mode & 022) != 0)
        return "the folder for the copies' sockets " + folder +
               " may be written by other users; it is not used until only its owner may";
    return std::nullopt;
}

bool isSocket(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

std::string randomName() {
    std::string name = std::to_string(getpid()) + "-";
    for (std::uint8_t byte : support::systemRandomBytes(4)) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        name += hex;
    }
    return name;
}

} // namespace

struct RuntimeSocketCopies::Serving {
    std::string folder;
    std::string name;
    std::shared_ptr<tray::AppLog> log;
    std::uint32_t user = 0;
    support::Clock clock;
    FileDescriptor listener;
    // Cancelled by the destructor to stop the serving thread.
    AcceptLoop loop;
    // Used by the serving thread alone.
    network::SocketAccept::FailureReport acceptFailures{reportInterval};
    network::SocketAccept::FailureReport refusals{reportInterval};
    int unreportedRefusals = 0;

    std::mutex lock; // guards the observers
    std::function<void()> onHandOver;
    std::function<void(const tray::StartupIdentity&)> onShowPanel;

    std::string path() const { return folder + "/" + name; }
    void say(const std::string& line) const {
        if (log) log->write(line);
    }

    void run();
    // One turn of the accept loop: takes and answers one connection; the
    // accept() error to back off on, else 0.
    int acceptOne();
    void answer(FileDescriptor connection);
    // Connections to the other copies' sockets that a process of `user`
    // serves; a socket that refuses is removed.
    std::vector<FileDescriptor> connectToOthers();
};

void RuntimeSocketCopies::Serving::run() {
    support::setCurrentThreadName("copies");
    loop.run(listener.get(), [this] { return acceptOne(); });
}

int RuntimeSocketCopies::Serving::acceptOne() {
    auto taken = network::SocketAccept::acceptOne(listener.get());
    if (const int* error = std::get_if<int>(&taken)) {
        if (*error != 0 && !network::SocketAccept::isListenerGone(*error) && acceptFailures.due(clock()))
            say("the other copies: " + network::SocketAccept::failureLine(*error));
        return *error;
    }
    answer(FileDescriptor(std::get<network::SocketAccept::Accepted>(taken).socket));
    return 0;
}

void RuntimeSocketCopies::Serving::answer(FileDescriptor connection) {
    std::optional<std::uint32_t> asker = peerUser(connection.get());
    if (asker != user) {
        if (!refusals.due(clock())) {
            ++unreportedRefusals;
            return;
        }
        std::string line =
            "refused a request on " + path() + ": " +
            (asker ? "it came from user " + std::to_string(*asker) + ", not from user " + std::to_string(user)
                   : "the system could not say whose it is");
        if (unreportedRefusals > 0)
            line += " (and " + std::to_string(unreportedRefusals) + " more since the last such line)";
        unreportedRefusals = 0;
        say(line);
        return;
    }
    pollfd wait{connection.get(), POLLIN, 0};
    if (poll(&wait, 1, requestWaitMilliseconds) != 1) return;
    char bytes[requestBytes];
    ssize_t got = read(connection.get(), bytes, sizeof bytes);
    // A copy that only counts the others connects and sends nothing.
    if (got <= 0) return;
    const std::string request(bytes, static_cast<std::size_t>(got));
    std::function<void()> action;
    {
        std::lock_guard guard(lock);
        if (request == handOverRequest) {
            action = onHandOver;
        } else if (onShowPanel &&
                   (request == showPanelRequest || request.starts_with(showPanelRequest + " "))) {
            const std::string_view text =
                std::string_view(request).substr(std::min(request.size(), showPanelRequest.size() + 1));
            action = [observer = onShowPanel, identity = tray::StartupIdentity::checked(text)] {
                observer(identity);
            };
        }
    }
    if (action) action();
}

std::vector<FileDescriptor> RuntimeSocketCopies::Serving::connectToOthers() {
    std::vector<FileDescriptor> others;
    DIR* entries = opendir(folder.c_str());
    if (!entries) {
        say("could not look for the other copies in " + folder + ": " + systemWords(errno));
        return others;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(entries)) {
        std::string found = entry->d_name;
        if (!found.starts_with(".") && found != name) names.push_back(found);
    }
    closedir(entries);
    for (const auto& found : names) {
        std::string socketPath = folder + "/" + found;
        // Only a copy's socket is asked, or removed.
        if (!isSocket(socketPath)) continue;
        auto address = socketAddress(socketPath);
        FileDescriptor connection = unixSocket(SOCK_NONBLOCK);
        if (!address || !connection.isOpen()) continue;
        if (connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
            // Nobody listens there any more: a copy that ended without
            // removing its socket.
            if (errno == ECONNREFUSED) unlink(socketPath.c_str());
            continue;
        }
        if (peerUser(connection.get()) == user) others.push_back(std::move(connection));
    }
    return others;
}

RuntimeSocketCopies::RuntimeSocketCopies(std::string folder, std::shared_ptr<tray::AppLog> log,
                                         std::uint32_t user, support::Clock clock)
    : serving_(std::make_shared<Serving>()) {
    Serving& serving = *serving_;
    serving.folder = std::move(folder);
    serving.log = std::move(log);
    serving.user = user;
    serving.clock = std::move(clock);
    try {
        support::PrivateFile::makeFolders(serving.folder);
        if (auto unsafe = unsafeFolder(serving.folder)) throw Unavailable(*unsafe);
        serving.name = randomName();
    } catch (const support::PrivateFile::WriteError& error) {
        throw Unavailable("could not make the folder for the copies' sockets " + error.path() + ": " +
                          error.reason());
    } catch (const Unavailable&) {
        throw;
    } catch (const std::exception& error) {
        throw Unavailable(std::string("could not name this copy's socket: ") + error.what());
    }
    // Bound under a hidden name and renamed once it listens, so that no
    // other copy ever finds it under its real name refusing connections.
    std::string hidden = serving.folder + "/." + serving.name;
    auto address = socketAddress(hidden);
    if (!address) throw Unavailable("the socket path " + hidden + " is too long for a Unix socket");
    // Non-blocking, so that a connection that is gone by the time it is
    // taken never holds up the loop, which must stay free to stop.
    serving.listener = unixSocket(SOCK_NONBLOCK);
    if (!serving.listener.isOpen() ||
        bind(serving.listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        throw Unavailable("could not make the socket " + hidden + ": " + systemWords(errno));
    if (listen(serving.listener.get(), SOMAXCONN) != 0 ||
        rename(hidden.c_str(), serving.path().c_str()) != 0) {
        int error = errno;
        unlink(hidden.c_str());
        throw Unavailable("could not listen on " + serving.path() + ": " + systemWords(error));
    }
    thread_ = std::thread([serving = serving_] { serving->run(); });
}

RuntimeSocketCopies::~RuntimeSocketCopies() {
    serving_->loop.cancel();
    thread_.join();
    unlink(serving_->path().c_str());
}

int RuntimeSocketCopies::otherCopies() {
    return static_cast<int>(serving_->connectToOthers().size());
}

void RuntimeSocketCopies::post(const std::string& request) {
    for (const auto& other : serving_->connectToOthers()) {
        // A fresh connection takes a few bytes at once. A copy that has
        // closed it (one that refused) must not end this process by
        // SIGPIPE.
        ssize_t sent = send(other.get(), request.data(), request.size(), MSG_NOSIGNAL);
        if (sent != static_cast<ssize_t>(request.size()))
            serving_->say("could not ask another copy to " + request + ": " +
                          (sent < 0 ? systemWords(errno) : "it took only part of the request"));
    }
}

void RuntimeSocketCopies::postHandOver() {
    post(handOverRequest);
}

void RuntimeSocketCopies::postShowPanel(const tray::StartupIdentity& from) {
    post(from.empty() ? showPanelRequest : showPanelRequest + " " + from.text);
}

void RuntimeSocketCopies::observe(std::function<void()> onHandOver,
                                  std::function<void(const tray::StartupIdentity&)> onShowPanel) {
    std::lock_guard guard(serving_->lock);
    serving_->onHandOver = std::move(onHandOver);
    serving_->onShowPanel = std::move(onShowPanel);
}

} // namespace quenmire::system
