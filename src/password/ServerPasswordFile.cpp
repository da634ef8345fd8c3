/*
 * Finds, checks, reads and writes the password file, and decides what the server may start with.
 * `forServer` is the entry for starting: it refuses the environment variable first, then tries
 * `load`, and looks for earlier files only when no password file exists. `load` checks the opened
 * file before reading it and passes the bytes through the password rule, which `store` also
 * consults before it writes. Failures travel as thrown `Problem` values, which `forServer` turns
 * into a `StartProblem`.
 */
#include "password/ServerPasswordFile.h"

#include "support/FileDescriptor.h"
#include "support/PrivateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmire::password::ServerPasswordFile {

using support::Environment;
using support::homeFolder;
using support::HomeLookup;

namespace {

// Enough for a password of the longest kind and its "\r\n", and one byte
// more, so that an overlong password is seen as one.
constexpr std::size_t linePrefixBytes = maximumBytes + 3;
// Bounds how much of an overlong line `readLine` drops, so that input without a line feed cannot
// keep it reading forever.
constexpr std::size_t discardedLineBytes = 1048576;

std::string errorText(int error) {
    return std::strerror(error);
}

std::optional<std::string> absolute(const std::string* text) {
    if (text == nullptr || text->empty() || text->front() != '/') return std::nullopt;
    return *text;
}

const std::string* lookup(const Environment& environment, const char* name) {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : &found->second;
}

// Avoids a doubled slash: "/" and "a" give "/a", and "/x" and "a" give "/x/a".
std::string joined(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

} // namespace

std::optional<std::string> directory(const Environment& environment, const HomeLookup& home) {
    std::optional<std::string> folder = homeFolder(environment, home);
    if (!folder) return std::nullopt;
    return joined(*folder, ".config/quenmire");
}

std::optional<std::string> path(const Environment& environment, const HomeLookup& home) {
    auto folder = directory(environment, home);
    if (!folder) return std::nullopt;
    return *folder + "/password";
}

std::vector<std::string> earlierPaths(const Environment& environment, const HomeLookup& home) {
    std::vector<std::string> paths;
    if (auto folder = directory(environment, home)) paths.push_back(*folder + "/server.env");
    if (auto config = absolute(lookup(environment, "XDG_CONFIG_HOME"))) {
        std::string xdg = joined(*config, "quenmire/server.env");
        // With "XDG_CONFIG_HOME" at "/home/a/.config" and home "/home/a", both places are the same
        // file, which is listed once.
        if (paths.empty() || paths.front() != xdg) paths.push_back(xdg);
    }
    return paths;
}

// Uses `lstat` so that a link counts even when its target is gone. A failure of any kind, not just
// a missing path, answers false.
bool somethingAt(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::optional<std::string> load(const std::string& path) {
    support::FileDescriptor file;
    do {
        // `O_NONBLOCK` keeps the open from waiting for a writer when the path is a named pipe; the
        // regular-file check below then refuses it.
        file = support::FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    } while (!file.isOpen() && errno == EINTR);
    if (!file.isOpen()) {
        if (errno == ENOENT) return std::nullopt;
        throw Problem(Problem::Unreadable{path, errorText(errno)});
    }
    struct stat status {};
    // Asks about the open descriptor, not the path, so the checks hold for the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0) throw Problem(Problem::Unreadable{path, errorText(errno)});
    if (!S_ISREG(status.st_mode)) throw Problem(Problem::NotAFile{path});
    if (status.st_uid != ::geteuid()) throw Problem(Problem::NotYours{path, status.st_uid});
    // Any group or other bit refuses the file: 0640 & 077 leaves 040, while 0600 leaves 0.
    if ((status.st_mode & 077) != 0) throw Problem(Problem::Exposed{path, status.st_mode & 0777U});

    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[512];
    // Stops once there is enough to recognise an overlong password, so a huge file is not read
    // whole. The last chunk may carry `bytes` past the limit.
    while (bytes.size() < linePrefixBytes) {
        ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Problem(Problem::Unreadable{path, errorText(errno)});
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    auto result = password(bytes);
    if (auto* problem = std::get_if<Problem>(&result)) throw *problem;
    return std::get<std::string>(std::move(result));
}

void store(const std::string& password, const std::string& path) {
    if (auto problem = ServerPasswordRule::problemWriting(password)) throw Problem(*problem);
    try {
        support::PrivateFile::replace(path, password);
    } catch (const support::PrivateFile::WriteError& failure) {
        throw Problem(Problem::Unwritable{failure.path(), failure.reason()});
    }
}

ForServer forServer(const Environment& environment, const HomeLookup& home) {
    auto file = path(environment, home);
    // Being set is enough, even to an empty value, and this is checked before any file is read, so
    // a good password file does not override it.
    if (environment.contains("QUENMIRE_VNC_PASSWORD")) {
        auto folder = directory(environment, home);
        bool afterUpgrade = folder && somethingAt(*folder + "/server.env");
        return StartProblem{StartProblem::EnvironmentVariable{file, afterUpgrade}};
    }
    if (!file) return StartProblem{StartProblem::Nowhere{}};
    try {
        // An empty result means that the file does not exist, and the search for earlier files
        // goes on. A file that exists but fails a check throws and ends the start instead.
        if (auto loaded = load(*file)) return std::optional<std::string>(std::move(*loaded));
    } catch (const Problem& problem) {
        return StartProblem{StartProblem::File{*file, problem}};
    }
    for (const auto& earlier : earlierPaths(environment, home)) {
        if (somethingAt(earlier)) return StartProblem{StartProblem::OnlyEarlier{earlier, *file}};
    }
    // An empty optional inside the variant: no password is set, which is not a problem.
    return std::optional<std::string>();
}

std::variant<std::string, Problem> password(const std::vector<std::uint8_t>& bytes) {
    auto result = ServerPasswordRule::password(bytes);
    if (auto* problem = std::get_if<ServerPasswordRule::Problem>(&result)) return Problem(*problem);
    return std::get<std::string>(std::move(result));
}

std::vector<std::uint8_t> readLine(int fd) {
    std::vector<std::uint8_t> line;
    std::size_t discarded = 0;
    while (true) {
        std::uint8_t byte = 0;
        // One byte per call leaves whatever follows the line feed in the descriptor for the next
        // reader.
        ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        // End of input and a read error both end the line here; the caller gets the bytes so far,
        // possibly none.
        if (got <= 0) break;
        if (line.size() < linePrefixBytes) {
            line.push_back(byte);
            if (byte == '\n') break;
        } else {
            // The prefix is full, so bytes are counted and dropped until the line feed, which is
            // consumed but not kept.
            if (byte == '\n' || ++discarded >= discardedLineBytes) break;
        }
    }
    return line;
}

} // namespace quenmire::password::ServerPasswordFile
