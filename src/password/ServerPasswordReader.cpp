/*
 * Decides for each viewer from a fresh read, and remembers the last state only to notice changes
 * and to judge whether waiting is worthwhile. A read takes a ticket, then the folder's stamp, then
 * the file; a result that may be a rewrite caught halfway is read again until it settles or time
 * runs out. The outcome is applied under the lock unless a later ticket got there first, and its
 * log line is queued and handed out with the lock released. The start-up read neither waits nor
 * queues a line.
 */
#include "password/ServerPasswordReader.h"

#include "rfb/PasswordAuthenticator.h"
#include "rfb/auth/VNCAuthResponse.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace quenmire::password {

using network::ViewerPassword;
using rfb::PasswordAuthenticator;

namespace {

// How often a doubtful file is read again while a rewrite may be under way.
constexpr double rereadInterval = 0.01;

const std::optional<std::string>* passwordOf(const ServerPasswordFile::ForServer& result) {
    return std::get_if<std::optional<std::string>>(&result);
}

// The file exists but is empty: what a tool that truncates and then writes
// leaves for a moment.
bool isEmptyFile(const ServerPasswordFile::ForServer& result) {
    const auto* problem = std::get_if<ServerPasswordFile::StartProblem>(&result);
    if (problem == nullptr) return false;
    const auto* file = std::get_if<ServerPasswordFile::StartProblem::File>(&problem->value);
    return file != nullptr && file->problem.passwordProblem() == ServerPasswordRule::Problem::empty;
}

// Only a missing password and an empty file can be a rewrite seen halfway. Other problems, such as
// a wrong mode, are believed at the first read.
bool isDoubtful(const ServerPasswordFile::ForServer& result) {
    const auto* password = passwordOf(result);
    return (password != nullptr && !password->has_value()) || isEmptyFile(result);
}

} // namespace

// The default stamp captures the `file` argument, not file_: without a path, log lines show the
// default one, but no folder is watched and the stamp stays empty.
ServerPasswordReader::ServerPasswordReader(Read read, std::optional<std::string> file, Log log,
                                           double recheck, Stamp stamp, support::Clock clock, Sleep sleep)
    : read_(std::move(read)), file_(file.value_or(defaultFile)), log_(std::move(log)), recheck_(recheck),
      stamp_(stamp ? std::move(stamp) : Stamp([file] { return folderStamp(file); })),
      clock_(std::move(clock)), sleep_(std::move(sleep)) {}

ServerPasswordFile::ForServer ServerPasswordReader::readAnnounced() {
    std::uint64_t ticket = beginRead();
    // The stamp is taken before the read. If the folder changes in between, the older stamp is
    // recorded, so a later doubtful read sees a difference and waits; a stamp taken afterwards
    // would hide that change.
    FolderStamp stamp = stamp_();
    ServerPasswordFile::ForServer result = read_();
    State state = stateOf(result);
    std::lock_guard guard(lock_);
    if (ticket > lastApplied_) {
        lastApplied_ = ticket;
        last_ = std::move(state);
        lastStamp_ = std::move(stamp);
    }
    return result;
}

ViewerPassword ServerPasswordReader::forViewer() {
    std::uint64_t ticket = beginRead();
    FolderStamp stamp = stamp_();
    ServerPasswordFile::ForServer result = read_();
    if (worthWaitingFor(result, stamp)) {
        // The loop sleeps and reads before it looks at the clock, so even a recheck of 0 gives one
        // more read; 0.05 gives about five at the 0.01 interval.
        double deadline = clock_() + recheck_;
        while (true) {
            sleep_(rereadInterval);
            // Each new read needs its own ticket; with the old one, this fresher result could lose
            // to a read that began during the sleep.
            ticket = beginRead();
            result = read_();
            if (!isDoubtful(result) || clock_() >= deadline) break;
        }
    }
    apply(ticket, stateOf(result), stamp);
    announce();

    if (const auto* password = passwordOf(result)) {
        if (!password->has_value()) return ViewerPassword{ViewerPassword::NotSet{}};
        return ViewerPassword{
            ViewerPassword::VNCAuthentication{std::make_shared<PasswordAuthenticator>(**password)}};
    }
    return ViewerPassword{ViewerPassword::Refused{}};
}

bool ServerPasswordReader::worthWaitingFor(const ServerPasswordFile::ForServer& result,
                                           const FolderStamp& stamp) {
    if (!isDoubtful(result)) return false;
    State state = stateOf(result);
    std::lock_guard guard(lock_);
    // With no state recorded there is nothing to compare with, so a doubtful answer is believed at
    // once.
    if (!last_) return false;
    // The same doubtful answer again, with nothing moved in the folder since:
    // the file really is gone or empty, and has been for a while.
    return !(*last_ == state && lastStamp_ == stamp);
}

ServerPasswordReader::State ServerPasswordReader::stateOf(const ServerPasswordFile::ForServer& result) const {
    if (const auto* password = passwordOf(result)) {
        if (!password->has_value()) return State{State::None{}};
        // The key is remembered, not the password, so a new password with the same key counts as
        // no change and logs nothing.
        return State{State::Password{rfb::VNCAuthResponse::key(**password)}};
    }
    return State{State::Unusable{std::get<ServerPasswordFile::StartProblem>(result).description()}};
}

std::optional<std::string> ServerPasswordReader::change(const std::optional<State>& from,
                                                        const State& to) const {
    if (from == to) return std::nullopt;
    if (const auto* unusable = std::get_if<State::Unusable>(&to.value)) {
        return "the password file cannot be used: " + unusable->why +
               " -- every viewer is refused until it can be";
    }
    if (std::holds_alternative<State::None>(to.value)) {
        return "WARNING: no password is set any more (" + file_ +
               " is gone), so every viewer is turned away, and no file taken, until one is. Set one with: "
               "quenmire-server --setup";
    }
    // Only one password following another is a change of password; after no state, a missing file
    // or an unusable one, protection begins anew and the last line is used.
    if (from && std::holds_alternative<State::Password>(from->value)) {
        return "the password in " + file_ + " was changed: viewers from now on need the new one";
    }
    return "password protected from now on (VNC Authentication), with the password in " + file_;
}

std::uint64_t ServerPasswordReader::beginRead() {
    std::lock_guard guard(lock_);
    return ++readsBegun_;
}

void ServerPasswordReader::apply(std::uint64_t ticket, const State& state, const FolderStamp& stamp) {
    std::lock_guard guard(lock_);
    // If reads 4 and 5 overlap and 5 is applied first, 4 is dropped here and cannot bring back the
    // older state.
    if (ticket <= lastApplied_) return;
    lastApplied_ = ticket;
    if (auto line = change(last_, state)) unannounced_.push_back(std::move(*line));
    last_ = state;
    // Updated even when the state is the same, so once a missing file has been waited for, later
    // viewers in an unmoved folder are answered without a wait.
    lastStamp_ = stamp;
}

void ServerPasswordReader::announce() {
    std::unique_lock guard(lock_);
    // One caller at a time hands lines out, so they keep their order; the
    // others leave theirs to it.
    if (announcing_) return;
    announcing_ = true;
    while (!unannounced_.empty()) {
        std::string line = std::move(unannounced_.front());
        unannounced_.pop_front();
        guard.unlock();
        if (log_) log_(line);
        // Taken again before the loop tests the queue, as other threads may have added lines
        // meanwhile. The test that finds it empty and the reset of announcing_ share one hold of
        // the lock, so no line is left behind.
        guard.lock();
    }
    announcing_ = false;
}

ServerPasswordReader::FolderStamp ServerPasswordReader::folderStamp(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    std::size_t slash = path->rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    // For "/password" the slash is at 0 and substr would give an empty name, so the root is named
    // outright; "/a/b" gives "/a".
    std::string folder = slash == 0 ? "/" : path->substr(0, slash);
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return std::nullopt;
    return std::vector<std::int64_t>{
        static_cast<std::int64_t>(status.st_dev),         static_cast<std::int64_t>(status.st_ino),
        static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec),
        static_cast<std::int64_t>(status.st_ctim.tv_sec), static_cast<std::int64_t>(status.st_ctim.tv_nsec),
    };
}

void ServerPasswordReader::sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace quenmire::password
