/*
 * Starts throwaway X servers for tests, runs programs on them, and provides a display that accepts
 * connections without answering. A start writes a random cookie into a fresh folder, spawns the
 * server with it and waits on a pipe for the display number the server picked. That number becomes
 * the display's name, which programs run on it get through their environment together with the
 * cookie's file. A resizable display is two servers, one drawing inside the other, so both process
 * ids are tracked and the inner one is stopped first.
 */
#include "XvfbDisplay.h"

#include "support/RandomBytes.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quenmire::support;

extern char** environ;

namespace LinuxTests {

namespace {

using Clock = std::chrono::steady_clock;
using quenmire::x11::X11Authority;

// The result points into the strings of `texts`, which must outlive it and stay unchanged
// meanwhile. The null at the end is how the spawn call finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// This process's environment for a child, with DISPLAY and XAUTHORITY set
// to these (left out when `display` is empty).
std::vector<std::string> environmentFor(const std::string& display, const std::string& authority) {
    std::vector<std::string> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Dropped even when new values follow below: with two entries of one name, a program could
        // pick up the old one.
        if (text.starts_with("DISPLAY=") || text.starts_with("XAUTHORITY=")) continue;
        envp.push_back(text);
    }
    if (!display.empty()) {
        envp.push_back("DISPLAY=" + display);
        envp.push_back("XAUTHORITY=" + authority);
    }
    return envp;
}

// One entry for any host and any display number, so that it fits whichever
// number the server picks.
void writeAuthority(const std::string& path, const X11Authority& authority) {
    const X11Authority::Entry entry{X11Authority::familyWild,
                                    {},
                                    {},
                                    X11Authority::Bytes(authority.name.begin(), authority.name.end()),
                                    authority.data};
    const X11Authority::Bytes bytes = entry.bytes();
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write shows here too, since the stream keeps its error state; flushing
    // brings out errors of data still buffered.
    if (!file.flush()) throw std::runtime_error("could not write the authority file " + path);
}

// A file that is missing or empty gives an empty string.
std::string contents(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Polls every 5 milliseconds, and looks at least once however short the time. True means there is
// nothing left to wait for, which includes a process that is no longer a child of this one; false
// means it still runs.
bool reaped(pid_t pid, Clock::duration within) {
    const auto giveUp = Clock::now() + within;
    int waitStatus = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &waitStatus, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return true;
        if (Clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

XvfbDisplay::XvfbDisplay() : XvfbDisplay(Options{}) {}

XvfbDisplay::XvfbDisplay(Options options) {
    // mkdtemp replaces the X's in this very string, so the folder's real name is read back from it
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quenmire-xvfb-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    authorityFile_ = folder_ + "/Xauthority";
    logFile_ = folder_ + "/Xvfb.log";
    authority_ = X11Authority{X11Authority::cookieProtocol, quenmire::support::systemRandomBytes(16)};
    // Written before any server starts, because the servers are given this file on their command
    // line.
    writeAuthority(authorityFile_, authority_);

    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x" +
                               std::to_string(options.depth);
    std::vector<std::string> extensions{options.sharedMemory ? "+extension" : "-extension", "MIT-SHM",
                                        options.randr ? "+extension" : "-extension",        "RANDR",
                                        options.xtest ? "+extension" : "-extension",        "XTEST",
                                        options.damage ? "+extension" : "-extension",       "DAMAGE"};
    // A black root window, so that a picture drawn on it is all there is.
    std::vector<std::string> common{"-displayfd", "3",   "-auth",    authorityFile_,
                                    "-nolisten",  "tcp", "-noreset", "-br"};
    if (options.resizable) {
        std::vector<std::string> host{"Xvfb", "-screen", "0", "1024x768x24"};
        host.insert(host.end(), common.begin(), common.end());
        const int hostNumber = startServer(host, "").second;
        // `startServer` leaves the new process in `pid_`. It moves to `hostPid_` before the second
        // start overwrites it, so that a failure there still stops both servers.
        hostPid_ = pid_;
        pid_ = -1;
        std::vector<std::string> nested{"Xephyr", "-screen", screen, "-resizeable"};
        nested.insert(nested.end(), common.begin(), common.end());
        nested.insert(nested.end(), extensions.begin(), extensions.end());
        // The host's number becomes the nested server's DISPLAY: host 7 gives ":7". Only the
        // nested server gets the extension switches, as it is the one tests connect to.
        number_ = startServer(nested, ':' + std::to_string(hostNumber)).second;
    } else {
        std::vector<std::string> alone{"Xvfb", "-screen", "0", screen};
        alone.insert(alone.end(), common.begin(), common.end());
        alone.insert(alone.end(), extensions.begin(), extensions.end());
        number_ = startServer(alone, "").second;
    }
    name_ = ':' + std::to_string(number_);
}

std::pair<pid_t, int> XvfbDisplay::startServer(std::vector<std::string> argv,
                                               const std::string& hostDisplay) {
    // xkbcomp, which an X server runs for its keyboard as it starts, now and
    // then fails while many servers start at once: such a start is made
    // again, twice at most.
    for (int attempt = 1;; ++attempt) {
        if (auto number = startServerOnce(argv, hostDisplay)) return {pid_, *number};
        const std::string said = contents(logFile_);
        // The log is opened for appending, so it is removed before a new attempt; otherwise an old
        // keymap message would make a later, different failure look worth repeating. In a nested
        // start the host keeps running meanwhile.
        if (attempt < 3 && said.find("Failed to compile keymap") != std::string::npos) {
            stopServer(pid_);
            std::error_code ignored;
            std::filesystem::remove(logFile_, ignored);
            continue;
        }
        // An exception leaving the constructor means the destructor does not run, so the servers
        // are stopped here.
        stop();
        throw std::runtime_error(argv[0] + " did not come up: " + said);
    }
}

std::optional<int> XvfbDisplay::startServerOnce(std::vector<std::string> argv,
                                                const std::string& hostDisplay) {
    std::vector<std::string> envp = environmentFor(hostDisplay, authorityFile_);
    int ready[2];
    // Both ends close by themselves in the child; only the copy made on descriptor 3 stays open
    // there.
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    const int error = posix_spawnp(&pid_, argv.at(0).c_str(), &actions, nullptr, pointers(argv).data(),
                                   pointers(envp).data());
    posix_spawn_file_actions_destroy(&actions);
    // With this process's writing end closed, a server that dies early ends the pipe, and the read
    // below returns 0 at once instead of the loop using up its 20 seconds.
    close(ready[1]);
    if (error != 0) {
        close(ready[0]);
        // After a failed spawn the process id means nothing, so it is cleared before `stop`, which
        // then only has a host server to end.
        pid_ = -1;
        stop();
        throw std::runtime_error("could not start " + argv[0] + ": " + std::strerror(error));
    }

    // The server writes its display number once it takes connections.
    std::string number;
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    // The number may come in pieces, and the newline marks it complete: "1" and then "07\n" is
    // display 107, not 1. The short poll lets the deadline be checked while nothing arrives.
    while (number.find('\n') == std::string::npos && Clock::now() < giveUp) {
        pollfd entry{ready[0], POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t got = read(ready[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    close(ready[0]);
    if (number.find('\n') == std::string::npos) return std::nullopt;
    return std::stoi(number);
}

// The servers go first, since they use files in the folder.
XvfbDisplay::~XvfbDisplay() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void XvfbDisplay::stop() {
    stopServer(pid_);
    stopServer(hostPid_);
}

void XvfbDisplay::stopServer(pid_t& pid) {
    // Needed for more than speed: kill with -1 would signal every process this user may signal. It
    // also makes a second stop harmless, as when a test stops the display before the destructor
    // does.
    if (pid < 0) return;
    kill(pid, SIGTERM);
    if (!reaped(pid, std::chrono::seconds(10))) {
        // A server stopped by a signal does not act on SIGTERM until it is continued, but SIGKILL
        // ends it all the same.
        kill(pid, SIGKILL);
        reaped(pid, std::chrono::seconds(10));
    }
    pid = -1;
}

XvfbDisplay::Outcome XvfbDisplay::run(const std::vector<std::string>& arguments) const {
    return TestSupport::runProgram(arguments, environmentFor(name_, authorityFile_));
}

namespace {

// A leading zero byte marks an abstract name, where every byte within the length counts. The
// length therefore leaves out the unused rest of the path: for number 3000 the name has 21 bytes.
sockaddr_un abstractAddress(int number, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string abstract = std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path, abstract.data(), abstract.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract.size());
    return address;
}

} // namespace

// The search starts at a number taken from the process id, so that test programs running side by
// side tend to start apart: process 41234 starts at 4234. The number is found, not reserved, so a
// caller must be ready for its bind to fail.
int unusedDisplayNumber() {
    for (int number = 3000 + static_cast<int>(getpid() % 20000);; ++number) {
        const std::string file = "/tmp/.X11-unix/X" + std::to_string(number);
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (access(file.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0) continue;
        // Nothing bound to the abstract name either.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        const sockaddr_un address = abstractAddress(number, length);
        const int connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
        close(fd);
        if (connected != 0) return number;
    }
}

SilentDisplay::SilentDisplay() {
    for (int attempt = 0; attempt < 100 && name_.empty(); ++attempt) {
        // Adding the attempt moves each new try further on, past a number that was just lost to
        // someone else.
        const int number = unusedDisplayNumber() + attempt;
        socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        const sockaddr_un address = abstractAddress(number, length);
        // Connections are never accepted: the kernel completes them into the queue of 16, so a
        // client connects and then waits for a reply that does not come.
        if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
            listen(socket_, 16) == 0) {
            name_ = ':' + std::to_string(number);
        } else {
            close(socket_);
            socket_ = -1;
        }
    }
    if (name_.empty()) throw std::runtime_error("could not bind a silent display's socket");
}

// Closing the socket frees its abstract name; there is no socket file to remove.
SilentDisplay::~SilentDisplay() {
    close(socket_);
}

} // namespace LinuxTests
