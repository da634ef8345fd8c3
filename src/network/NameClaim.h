#pragma once

#include <functional>
#include <string>

namespace quenmire::network {

// Moving a received file to a free name in the drop folder without ever
// replacing anything that stands there.
//
// Any thread may call these; two claims in one folder must not run at the
// same time (the receiver holds its name lock around claimName), and against
// every other writer the exclusive rename decides.
namespace NameClaim {

// True when anything stands at `path`, a dangling symbolic link included.
bool nameTaken(const std::string& path);

// The two system calls that an exclusive move tries, each answering 0 or
// the errno of its failure; tests stand in for file systems that lack them.
struct MoveCalls {
    // renameat2 with RENAME_NOREPLACE.
    std::function<int(const std::string& from, const std::string& to)> renameExclusive;
    // link.
    std::function<int(const std::string& from, const std::string& to)> hardLink;

    static MoveCalls system();
};

// Moves `from` to `to` unless something stands at `to`: true when moved,
// false when the target is taken. Uses the exclusive rename; where the file
// system or kernel cannot (EINVAL, ENOSYS), a hard link and unlink; where it
// has no hard links either, an exclusive copy. Never replaces the target.
// Throws RFBError::malformed ("rename failed (errno 13)", "move failed (...)").
bool moveNoReplace(const std::string& from, const std::string& to,
                   const MoveCalls& calls = MoveCalls::system());

// Moves the part file at `partPath` to the first free name of "name",
// "stem (2).ext", ... "stem (10000).ext" in `folder`, and returns its path.
// A name the file system refuses as too long (ENAMETOOLONG, which a folder
// can answer for a name that fitted the limit it reports) is shortened by a
// character and the claim starts again, until the name is taken or nothing
// is left to cut. Throws RFBError::malformed: "the saved file would be
// outside the drop folder", "no free name for <name>", or the move's
// failure; the part file then stays where it is.
std::string claimName(const std::string& name, const std::string& partPath, const std::string& folder,
                      const MoveCalls& calls = MoveCalls::system());

} // namespace NameClaim

} // namespace quenmire::network
