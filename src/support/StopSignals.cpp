/*
 * Blocks SIGTERM, SIGINT and SIGHUP and reads them from a signalfd instead of letting them act.
 * The constructor saves the thread's mask before it opens the descriptor, and the destructor
 * closes the descriptor and then restores that mask. take turns a waiting signal into its name;
 * endAtOnce turns such a name back into the signal and ends the process with it.
 */
#include "support/StopSignals.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <sys/signalfd.h>
#include <unistd.h>

namespace quenmire::support {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

std::string nameOf(std::uint32_t signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "SIGTERM";
    }
}

int numberOf(const std::string& name) {
    if (name == "SIGINT") return SIGINT;
    if (name == "SIGHUP") return SIGHUP;
    // Mirrors the default in nameOf: a name that is neither of the two above counts as SIGTERM.
    return SIGTERM;
}

} // namespace

void StopSignals::endAtOnce(const std::string& name) {
    const int signal = numberOf(name);
    // Delivered to this thread alone, with the default action: the process
    // ends as if it had never taken the signal over.
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // While the signal is blocked, raise would only leave it pending and return.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // Reached only if raise did not end the process; SIGTERM, number 15, then gives status 143.
    _exit(128 + signal);
}

void StopSignals::blockBeforeThreads() {
    const sigset_t set = stopSignals();
    if (int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0)
        throw std::system_error(error, std::generic_category(), "could not block SIGTERM, SIGINT and SIGHUP");
}

StopSignals::StopSignals() {
    const sigset_t set = stopSignals();
    if (int error = pthread_sigmask(SIG_BLOCK, &set, &previousMask_); error != 0)
        throw std::system_error(error, std::generic_category(), "could not block SIGTERM, SIGINT and SIGHUP");
    signals_ = FileDescriptor(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals_.isOpen()) {
        const int error = errno;
        // A constructor that throws gets no destructor call, so the mask has to be put back here.
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw std::system_error(error, std::generic_category(),
                                "could not open a signalfd for SIGTERM, SIGINT and SIGHUP");
    }
}

StopSignals::~StopSignals() {
    signals_.reset();
    // A stop signal still pending and not taken acts as soon as the restored mask lets it through.
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

std::optional<std::string> StopSignals::take() {
    signalfd_siginfo info{};
    const ssize_t got = ::read(signals_.get(), &info, sizeof info);
    // The descriptor does not block, so with no signal waiting the read fails at once and gives
    // none.
    if (got != static_cast<ssize_t>(sizeof info)) return std::nullopt;
    return nameOf(info.ssi_signo);
}

} // namespace quenmire::support
