/*
 * Reads and changes a text settings file that other processes may change too. value() looks in the
 * pending writes first and then in a fresh read(), turning a failure into a report and no value.
 * write() only queues; flush() puts the queue into the file as it then stands and empties it once
 * the replacement has succeeded. The mutex guards the queue and the last reported problem, and
 * flush() holds it throughout, so value() and write() wait for its disk work.
 */
#include "tray/SettingsFile.h"

#include "support/FileDescriptor.h"
#include "support/PrivateFile.h"
#include "support/XDGConfigHome.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmire::tray {

namespace {

// Far more than the application ever stores; a bigger file is not read.
constexpr std::size_t maximumBytes = 1 << 20;

std::string errorText(int error) {
    return std::strerror(error);
}

// Refuses what is not this user's or what others may write.
void checkSafe(const struct stat& status, const std::string& path, const char* what) {
    if (status.st_uid != ::geteuid()) {
        throw SettingsFile::Problem("the settings " + std::string(what) + " " + path +
                                    " belongs to another user; it is not used");
    }
    // 022 are the write bits of group and others: mode 0644 gives 0 and passes, 0664 gives 020 and
    // is refused.
    if ((status.st_mode & 022) != 0) {
        throw SettingsFile::Problem(
            "the settings " + std::string(what) + " " + path +
            " may be written by other users; it is not used until only its owner may");
    }
}

void checkFolder(const std::string& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        // A folder that does not exist yet is no problem: read() then finds no file and gives
        // empty settings.
        if (errno == ENOENT) return;
        throw SettingsFile::Problem("cannot read the settings folder " + folder + ": " + errorText(errno));
    }
    checkSafe(status, folder, "folder");
}

} // namespace

SettingsFile::SettingsFile(std::string path, Report onProblem)
    : path_(std::move(path)), onProblem_(std::move(onProblem)) {
    auto slash = path_.rfind('/');
    folder_ = slash == std::string::npos || slash == 0 ? "/" : path_.substr(0, slash);
}

std::string SettingsFile::path(const support::Environment& environment, const std::string& home) {
    return support::configHome(environment, home).path + "/quenmire/settings";
}

SettingsText SettingsFile::read() const {
    checkFolder(folder_);
    support::FileDescriptor file;
    do {
        // O_NONBLOCK keeps the open from hanging when the path is a FIFO without a writer; the
        // S_ISREG check below then refuses it.
        file = support::FileDescriptor(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    } while (!file.isOpen() && errno == EINTR);
    if (!file.isOpen()) {
        if (errno == ENOENT) return {};
        throw Problem("cannot read the settings file " + path_ + ": " + errorText(errno));
    }
    struct stat status {};
    // Asks about the opened descriptor, not the path, so the file that is checked is the one that
    // is read, even if a rename replaces it meanwhile.
    if (::fstat(file.get(), &status) != 0) {
        throw Problem("cannot read the settings file " + path_ + ": " + errorText(errno));
    }
    if (!S_ISREG(status.st_mode))
        throw Problem("the settings file " + path_ + " is not a file; it is not used");
    checkSafe(status, path_, "file");

    std::string text;
    char chunk[4096];
    while (true) {
        ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Problem("cannot read the settings file " + path_ + ": " + errorText(errno));
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
        // Tested after each chunk, so a file that grows while being read is caught too; exactly
        // 1048576 bytes still pass.
        if (text.size() > maximumBytes) {
            throw Problem("the settings file " + path_ + " is larger than " + std::to_string(maximumBytes) +
                          " bytes; it is not used");
        }
    }
    return SettingsText::parse(text);
}

std::optional<SettingsValue> SettingsFile::value(const std::string& key) {
    {
        std::lock_guard guard(lock_);
        // A pending removal returns none here, which hides a value the file still holds.
        for (const auto& [pendingKey, pendingValue] : pending_) {
            if (pendingKey == key) return pendingValue;
        }
    }
    std::optional<std::string> report;
    std::optional<SettingsValue> found;
    try {
        found = read().value(key);
        std::lock_guard guard(lock_);
        lastProblem_.reset();
    } catch (const Problem& problem) {
        std::lock_guard guard(lock_);
        // The same text is not reported again until a good read or flush clears lastProblem_; a
        // different text is reported at once.
        if (lastProblem_ != problem.description()) report = lastProblem_ = problem.description();
    }
    if (report && onProblem_) onProblem_(*report);
    return found;
}

void SettingsFile::write(const std::string& key, const std::optional<SettingsValue>& value) {
    write(SettingsChanges{{key, value}});
}

void SettingsFile::write(const SettingsChanges& changes) {
    // All keys are tested before any is queued, so one bad key leaves the queue untouched.
    for (const auto& [key, value] : changes) {
        if (!SettingsText::isKey(key)) throw Problem("the settings file cannot hold the key \"" + key + "\"");
    }
    std::lock_guard guard(lock_);
    for (const auto& [key, value] : changes) {
        // A key already queued keeps its place and takes the newer value: a=1, b=2, a=3 becomes
        // a=3, b=2.
        auto pending =
            std::find_if(pending_.begin(), pending_.end(),
                         [&key = key](const SettingsChange& change) { return change.first == key; });
        if (pending != pending_.end())
            pending->second = value;
        else
            pending_.emplace_back(key, value);
    }
}

void SettingsFile::flush() {
    std::lock_guard guard(lock_);
    if (pending_.empty()) return;
    try {
        support::PrivateFile::makeFolders(folder_);
    } catch (const support::PrivateFile::WriteError& failure) {
        throw Problem("cannot write the settings file " + path_ + ": " + failure.reason());
    }
    // Checked before the lock file is opened, so none is created in a refused folder.
    checkFolder(folder_);

    // Another process may flush at the same time: the lock file makes each
    // read-change-replace whole. The settings file itself cannot carry the
    // lock, since every write replaces it.
    std::string lockPath = path_ + ".lock";
    support::FileDescriptor lockFile(
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lockFile.isOpen())
        throw Problem("cannot open the settings lock " + lockPath + ": " + errorText(errno));
    int locked = 0;
    do {
        locked = ::flock(lockFile.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) throw Problem("cannot lock the settings file " + lockPath + ": " + errorText(errno));

    // Read only once the lock is held: an earlier read could miss another process's flush, and the
    // replacement would then undo it. read() does not take the mutex, so calling it here cannot
    // deadlock.
    SettingsText text = read();
    for (const auto& [key, value] : pending_)
        text.set(key, value);
    try {
        support::PrivateFile::replace(path_, text.printed());
    } catch (const support::PrivateFile::WriteError& failure) {
        throw Problem("cannot write the settings file " + path_ + ": " + failure.reason());
    }
    // Reached only when the file was replaced; a throw above leaves the writes queued for the next
    // flush.
    pending_.clear();
    lastProblem_.reset();
}

} // namespace quenmire::tray
