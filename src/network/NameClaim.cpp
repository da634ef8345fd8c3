#include "network/NameClaim.h"

#include "network/DropFolder.h"
#include "network/SavedNames.h"
#include "rfb/RFBError.h"
#include "support/FileDescriptor.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmire::network::NameClaim {

using rfb::RFBError;

namespace {

RFBError failed(const char* what, int number) {
    return RFBError::malformed(std::string(what) + " failed (errno " + std::to_string(number) + ")");
}

// The file system refused the target's name as too long.
struct NameTooLong {};

// For file systems with neither an exclusive rename nor hard links: the
// target is created exclusively, so it can never replace anything, then the
// source goes. A half-made copy is taken away again.
bool copyNoReplace(const std::string& from, const std::string& to) {
    support::FileDescriptor source(open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.get() < 0) throw failed("move", errno);
    struct stat status {};
    if (fstat(source.get(), &status) != 0) throw failed("move", errno);
    support::FileDescriptor target(
        open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, status.st_mode & 0666));
    if (target.get() < 0) {
        if (errno == EEXIST) return false;
        if (errno == ENAMETOOLONG) throw NameTooLong();
        throw failed("move", errno);
    }
    std::vector<std::uint8_t> buffer(65536);
    while (true) {
        ssize_t got = read(source.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) break;
        if (got < 0 ||
            !support::writeAll(target.get(), std::span(buffer.data(), static_cast<std::size_t>(got)))) {
            int number = errno;
            unlink(to.c_str());
            throw failed("move", number);
        }
    }
    if (close(target.release()) != 0) {
        int number = errno;
        unlink(to.c_str());
        throw failed("move", number);
    }
    unlink(from.c_str());
    return true;
}

} // namespace

bool nameTaken(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

MoveCalls MoveCalls::system() {
    return MoveCalls{
        .renameExclusive =
            [](const std::string& from, const std::string& to) {
                if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
                return errno;
            },
        .hardLink =
            [](const std::string& from, const std::string& to) {
                if (link(from.c_str(), to.c_str()) == 0) return 0;
                return errno;
            },
    };
}

namespace {

// moveNoReplace, with a name the file system finds too long thrown as
// NameTooLong.
bool moveOrNameTooLong(const std::string& from, const std::string& to, const MoveCalls& calls) {
    int number = calls.renameExclusive(from, to);
    if (number == 0) return true;
    if (number == EEXIST) return false;
    if (number == ENAMETOOLONG) throw NameTooLong();
    // EINVAL: the file system cannot rename exclusively; ENOSYS: the kernel cannot.
    if (number != EINVAL && number != ENOSYS) throw failed("rename", number);

    number = calls.hardLink(from, to);
    if (number == 0) {
        unlink(from.c_str());
        return true;
    }
    if (number == EEXIST || nameTaken(to)) return false;
    if (number == ENAMETOOLONG) throw NameTooLong();
    return copyNoReplace(from, to);
}

} // namespace

bool moveNoReplace(const std::string& from, const std::string& to, const MoveCalls& calls) {
    try {
        return moveOrNameTooLong(from, to, calls);
    } catch (const NameTooLong&) {
        throw failed("rename", ENAMETOOLONG);
    }
}

namespace {

// The first free name of "name", "stem (2).ext", ...; none when the file
// system finds one of them too long.
std::optional<std::string> claimNumbered(const std::string& name, const std::string& partPath,
                                         const std::string& folder, const MoveCalls& calls) {
    auto [stem, ext] = SavedNames::stemAndExtension(name, std::numeric_limits<std::size_t>::max());
    for (int n = 1; n <= 10000; ++n) {
        std::string candidate = n == 1 ? name : stem + " (" + std::to_string(n) + ")" + ext;
        std::string target = folder + "/" + candidate;
        if (!SavedNames::isDirectChild(target, folder))
            throw RFBError::malformed("the saved file would be outside the drop folder");
        if (nameTaken(target)) continue;
        try {
            if (moveOrNameTooLong(partPath, target, calls)) return target;
        } catch (const NameTooLong&) {
            return std::nullopt;
        }
    }
    throw RFBError::malformed("no free name for " + name);
}

} // namespace

std::string claimName(const std::string& name, const std::string& partPath, const std::string& folder,
                      const MoveCalls& calls) {
    std::string tried = name;
    for (;;) {
        if (std::optional<std::string> claimed = claimNumbered(tried, partPath, folder, calls))
            return *claimed;
        // One character less, the extension kept; a name that cannot get
        // shorter ends the claim.
        const std::size_t bytes = tried.size();
        std::string shorter = SavedNames::fitted(
            tried, [bytes](const std::string& candidate) { return candidate.size() < bytes; },
            [](const std::string& candidate) { return candidate; }, false);
        if (shorter.size() >= bytes) throw failed("rename", ENAMETOOLONG);
        // Never into the part-file form, which a later start would remove.
        if (DropFolder::isPartName(shorter)) shorter.erase(0, 1);
        tried = std::move(shorter);
    }
}

} // namespace quenmire::network::NameClaim
