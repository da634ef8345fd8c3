#pragma once

#include "network/ViewerPassword.h"
#include "password/ServerPasswordFile.h"
#include "support/Clock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenmire::password {

// Decides the password of each viewer and file drop of the Linux edition by
// reading the password file afresh, so that "quenmire-server --setup" takes
// effect at once and a file that became unusable shuts viewers out at once.
// It logs one line whenever the file's state changes, and rides out the
// moment in which a tool rewrites the file (briefly missing or empty) by
// re-reading for `recheck` seconds before it believes that the password has
// gone.
//
// Any thread may call `forViewer` and `readAnnounced`, many at once. Reads
// and the re-read wait run outside the reader's lock, so one viewer's wait
// holds up no other; each answer rests on one whole read (the file is only
// ever replaced by a rename), and the state moves only forward: a read that
// began before one already applied changes nothing. `log` is never called
// with the lock held, and lines reach it in the order of the state changes.
class ServerPasswordReader {
  public:
    // The last state seen. Two passwords are the same when their VNC
    // Authentication keys are.
    struct State {
        struct Password {
            std::vector<std::uint8_t> key;
            bool operator==(const Password&) const = default;
        };
        struct Unusable {
            std::string why;
            bool operator==(const Unusable&) const = default;
        };
        struct None {
            bool operator==(const None&) const = default;
        };
        std::variant<Password, Unusable, None> value;
        bool operator==(const State&) const = default;
    };

    using Read = std::function<ServerPasswordFile::ForServer()>;
    using Log = std::function<void(const std::string& line)>;
    // Six integers that change whenever an entry of the file's folder does.
    using FolderStamp = std::optional<std::vector<std::int64_t>>;
    using Stamp = std::function<FolderStamp()>;
    using Sleep = std::function<void(double seconds)>;

    static constexpr const char* defaultFile = "~/.config/quenmire/password";

    // `read` is ServerPasswordFile::forServer in production. `file` is the
    // path shown in log lines; `stamp` defaults to the folder stamp of that
    // path (always none without one). `clock` and `sleep` time the re-read.
    ServerPasswordReader(Read read, std::optional<std::string> file, Log log, double recheck,
                         Stamp stamp = {}, support::Clock clock = support::uptimeSeconds,
                         Sleep sleep = sleepSeconds);

    // Reads once and records the state without logging: the caller announces
    // the outcome of the start itself.
    ServerPasswordFile::ForServer readAnnounced();

    // The admission rule for one viewer or file drop: VNC Authentication with
    // the file's password, `refused` when the file cannot be used, `notSet`
    // when no password is set. Never `open`. May log a change.
    network::ViewerPassword forViewer();

    // The stamp of the folder that holds `path`: device, inode, modification
    // and status-change times (seconds, nanoseconds). None without a path, for
    // a path without "/", or when the folder's status cannot be taken.
    static FolderStamp folderStamp(const std::optional<std::string>& path);

    static void sleepSeconds(double seconds);

  private:
    State stateOf(const ServerPasswordFile::ForServer& result) const;
    bool worthWaitingFor(const ServerPasswordFile::ForServer& result, const FolderStamp& stamp);
    std::optional<std::string> change(const std::optional<State>& from, const State& to) const;
    // Takes the number of a read about to begin.
    std::uint64_t beginRead();
    // Makes the state of read `ticket` the current one unless a later read
    // has already been applied, and queues the line of a change.
    void apply(std::uint64_t ticket, const State& state, const FolderStamp& stamp);
    // Hands queued lines to `log`, in order, outside the lock.
    void announce();

    const Read read_;
    const std::string file_;
    const Log log_;
    const double recheck_;
    const Stamp stamp_;
    const support::Clock clock_;
    const Sleep sleep_;

    // Guards every field below.
    std::mutex lock_;
    std::optional<State> last_;
    FolderStamp lastStamp_;
    std::uint64_t readsBegun_ = 0;
    std::uint64_t lastApplied_ = 0;
    std::deque<std::string> unannounced_;
    bool announcing_ = false;
};

} // namespace quenmire::password
