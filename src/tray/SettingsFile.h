#pragma once

#include "support/Environment.h"
#include "tray/SettingsText.h"

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quenmire::tray {

// The application's settings on Linux: a text file (SettingsText) in the
// user's configuration folder, "<XDG config home>/quenmire/settings".
// Every read opens the file afresh, so it sees what another copy wrote.
// Writes are kept until `flush`, which, holding a lock file beside the
// settings against other processes, reads the file again, applies them and
// replaces the file in one rename (folder 0700, file 0600); keys that this
// copy did not write are kept as they were.
//
// The file decides, among other things, whether viewers from any address
// are let in, so a file or folder that is not this user's, or that others
// may write, is refused: reads see no settings and report the problem once
// through `onProblem`, and `flush` throws without touching it.
//
// Any thread may call it; one mutex guards the writes not yet flushed.
// `onProblem` is called without the mutex held.
class SettingsFile {
  public:
    // Why the file could not be read or written; the text names the path.
    class Problem : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
        std::string description() const { return what(); }
    };

    using Report = std::function<void(const std::string& line)>;

    explicit SettingsFile(std::string path, Report onProblem = {});

    // The settings file for this environment and home folder.
    static std::string path(const support::Environment& environment, const std::string& home);

    const std::string& path() const { return path_; }

    // The value under `key`: a write not yet flushed, else the file's.
    std::optional<SettingsValue> value(const std::string& key);
    // Sets (or, with none, removes) `key` at the next flush. Throws Problem
    // for a key that the file cannot hold.
    void write(const std::string& key, const std::optional<SettingsValue>& value);
    // Makes every change at the next flush, all at once: a flush on another
    // thread takes all of them or none, so that no reader ever finds a
    // record half written. Throws Problem, making none, when a key cannot be
    // held.
    void write(const SettingsChanges& changes);
    // Makes the writes durable; they stay pending when it throws Problem.
    void flush();

    // The file as it is now; an absent file is empty. Throws Problem.
    SettingsText read() const;

  private:
    std::string path_;
    std::string folder_;
    Report onProblem_;

    std::mutex lock_;
    // In the order first written, so that new keys are appended in order.
    SettingsChanges pending_;
    std::optional<std::string> lastProblem_;
};

} // namespace quenmire::tray
