/*
 * Starts the opener program on an address as a child process and leaves the wait for its end to a
 * detached thread, so open returns without waiting. Refusals and failures to start are reported on
 * the calling thread before open returns, a bad ending later from the waiting thread. That thread
 * holds its own copies of the log, the texts and `failed`, so it does not need the XdgOpener to
 * live on.
 */
#include "system/XdgOpener.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace quenmire::system {

namespace {

void report(tray::AppLog& log, const tray::DesktopOpener::Failed& failed, const std::string& line,
            const std::string& why) {
    log.write(line);
    if (failed) failed(why);
}

// Waits for the opener `child` to end and reports how it ended unless it
// succeeded. Runs on a detached thread, which owns what it is given.
void reap(pid_t child, std::shared_ptr<tray::AppLog> log, std::string program, std::string address,
          tray::DesktopOpener::Failed failed) {
    int status = 0;
    // A signal handler can interrupt the wait, so EINTR tries again. After any other error there
    // is no status to judge, and the thread ends without a report.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    // Each number has a meaning only for its own kind of ending: an exit with 3 reads "ended with
    // status 3", a kill by SIGTERM "was ended by signal 15".
    std::string how = WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                        : "was ended by signal " + std::to_string(WTERMSIG(status));
    report(*log, failed, program + " could not open " + address + ": it " + how, program + " " + how);
}

} // namespace

XdgOpener::XdgOpener(std::shared_ptr<tray::AppLog> log, std::string program)
    : log_(std::move(log)), program_(std::move(program)) {}

void XdgOpener::open(const std::string& address, Failed failed) {
    if (address.empty() || address.starts_with("-")) {
        report(*log_, failed,
               "not opening \"" + address + "\": an address must not be empty or start with '-'",
               "the address is empty or starts with '-'");
        return;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The mask and the default set count only with these flags; without them the child inherits
    // this process's blocked and ignored signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // argv takes writable char pointers, so the strings are copied; the copies need to last only
    // until posix_spawnp returns.
    std::string program = program_;
    std::string argument = address;
    std::vector<char*> argv{program.data(), argument.data(), nullptr};
    pid_t child = -1;
    int error = posix_spawnp(&child, program_.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, so errno is not read.
    if (error != 0) {
        const std::string reason = std::strerror(error);
        report(*log_, failed, "could not start " + program_ + " to open " + address + ": " + reason,
               program_ + " could not be started: " + reason);
        return;
    }
    std::thread(reap, child, log_, program_, address, std::move(failed)).detach();
}

} // namespace quenmire::system
