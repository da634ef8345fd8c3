#pragma once

#include "password/ServerPasswordRule.h"
#include "support/Environment.h"
#include "support/HomeFolder.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::password {

// The Linux edition's password file, "~/.config/quenmire/password": where it
// lives, reading it with strict checks (a regular file of this user that no
// one else may read or write, holding one acceptable password), writing it
// safely (a private temporary file, flushed, renamed into place), and what
// the server may start with. The earlier ways of handing the password over,
// the "QUENMIRE_VNC_PASSWORD" variable and a "server.env" file, are refused
// with advice; the variable's value is never read.
//
// Plain POSIX calls and no state: any thread may call these functions.
namespace ServerPasswordFile {

inline constexpr std::size_t maximumBytes = ServerPasswordRule::maximumBytes;

// Why the password file cannot be read or written. Thrown by `load` and
// `store`; also a value with equality, held by `StartProblem::File`.
class Problem : public std::exception {
  public:
    struct Unreadable {
        std::string path;
        std::string reason;
        bool operator==(const Unreadable&) const = default;
    };
    struct NotAFile {
        std::string path;
        bool operator==(const NotAFile&) const = default;
    };
    struct NotYours {
        std::string path;
        std::uint32_t owner;
        bool operator==(const NotYours&) const = default;
    };
    // `mode` holds the permission bits only (mode & 0777).
    struct Exposed {
        std::string path;
        std::uint32_t mode;
        bool operator==(const Exposed&) const = default;
    };
    struct Unwritable {
        std::string path;
        std::string reason;
        bool operator==(const Unwritable&) const = default;
    };
    // The last alternative: the password itself broke the rule.
    using Case =
        std::variant<Unreadable, NotAFile, NotYours, Exposed, Unwritable, ServerPasswordRule::Problem>;

    Problem(Case value);

    const Case& value() const { return value_; }
    // The rule's problem when the password itself was refused.
    std::optional<ServerPasswordRule::Problem> passwordProblem() const;

    // One line for the log; it names the path where there is one.
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const Problem& other) const { return value_ == other.value_; }

  private:
    Case value_;
    std::string description_;
};

// Why the server cannot start with its password file.
struct StartProblem {
    // "QUENMIRE_VNC_PASSWORD" is set. `file` is where the password belongs
    // (none when no home is known); `afterUpgrade` whether an earlier
    // version's "server.env" sits in the configuration folder.
    struct EnvironmentVariable {
        std::optional<std::string> file;
        bool afterUpgrade = false;
        bool operator==(const EnvironmentVariable&) const = default;
    };
    struct File {
        std::string path;
        Problem problem;
        bool operator==(const File&) const = default;
    };
    // No password file, but the earlier version's file exists.
    struct OnlyEarlier {
        std::string earlier;
        std::string file;
        bool operator==(const OnlyEarlier&) const = default;
    };
    // No home folder is known.
    struct Nowhere {
        bool operator==(const Nowhere&) const = default;
    };
    using Case = std::variant<EnvironmentVariable, File, OnlyEarlier, Nowhere>;

    Case value;

    std::string description() const;
    bool operator==(const StartProblem&) const = default;
};

// What the server starts with: the password, none set, or a problem.
using ForServer = std::variant<std::optional<std::string>, StartProblem>;

// The configuration folder: "/.config/quenmire" under the home folder; none
// without one.
std::optional<std::string> directory(const support::Environment& environment,
                                     const support::HomeLookup& home = support::passwordDatabaseHome);
// The password file: the folder + "/password".
std::optional<std::string> path(const support::Environment& environment,
                                const support::HomeLookup& home = support::passwordDatabaseHome);
// Where an earlier version kept the password: "server.env" in the folder,
// then under "XDG_CONFIG_HOME" when that is absolute and differs.
std::vector<std::string> earlierPaths(const support::Environment& environment,
                                      const support::HomeLookup& home = support::passwordDatabaseHome);

// Reads and checks the file; none when it does not exist. Symbolic links are
// followed. Throws Problem.
std::optional<std::string> load(const std::string& path);

// Writes exactly the password's bytes, mode 0600, replacing the file only by
// a final rename and creating missing folders with mode 0700. A password the
// rule refuses, or would change on reading, touches nothing. Throws Problem.
void store(const std::string& password, const std::string& path);

ForServer forServer(const support::Environment& environment,
                    const support::HomeLookup& home = support::passwordDatabaseHome);

// The rule applied to bytes, with its problem as a Problem.
std::variant<std::string, Problem> password(const std::vector<std::uint8_t>& bytes);

// One line from a descriptor, its line feed kept, at most 1027 bytes (one
// more than a password and its line break, so that an overlong line is
// refused as too long). The rest of an overlong line is read and dropped.
// Reads a byte at a time so that nothing after the line is consumed.
std::vector<std::uint8_t> readLine(int fd);

// True when anything, even a dangling symbolic link, is at `path`.
bool somethingAt(const std::string& path);

} // namespace ServerPasswordFile

} // namespace quenmire::password
