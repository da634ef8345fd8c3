#pragma once

#include "tray/StartAtLoginControl.h"

#include <optional>
#include <string>

namespace quenmire::system {

// Start at login as an XDG autostart entry: the desktop starts every entry
// of the user's autostart folder at login. The entry is
// `configHome`/autostart/`identifier`.desktop; its Exec line starts
// `program` with QUENMIRE_SERVER_LAUNCHED_BY=agent in its environment,
// which is how a launch is told to come from the agent, and carries the
// application's icon (named as the application is).
//
// Registering writes the entry (owner-only, replacing any entry in place
// in one step); unregistering removes it, and an entry already gone counts
// as removed. The status is read from the entry:
// - no entry: notRegistered;
// - switched off in the desktop's startup applications settings
//   (Hidden=true, or X-GNOME-Autostart-enabled=false): switchedOff, since it
//   stays off until the person turns it on again there;
// - unreadable, or no Exec line in its Desktop Entry group: cannotStart;
// - an Exec line whose program (after env and its settings) is an absolute
//   path to no file that can be run: cannotStart, since the desktop cannot
//   start it (a bare name is looked up in the session's PATH, which only
//   the desktop knows, and counts as runnable);
// - otherwise enabled.
//
// An entry starts nothing until the next login: registering does not start
// the agent's copy.
//
// A folder or file that cannot be written or removed fails with the
// system's error number (fileError). A program path that an Exec line
// cannot start safely through env is refused (unsafeProgramPath) before
// anything is written: one that is not absolute, not UTF-8, or holds '='
// (env would take it for a setting, not the program).
//
// Threads: any thread; every call reads or writes the file afresh. The
// asynchronous unregister completes on the calling thread before it
// returns.
class XDGAutostartAgent final : public tray::StartAtLoginControl {
  public:
    XDGAutostartAgent(std::string configHome, std::string identifier, std::string program,
                      std::string displayName);

    tray::StartAtLogin::Status status() override;
    std::optional<tray::StartAtLogin::Failure> registerEntry() override;
    std::optional<tray::StartAtLogin::Failure> unregister() override;
    void unregister(Completion completion) override;
    bool startsWhenRegistered() const override { return false; }

    // The absolute path of the running program, the one an entry should
    // start (/proc/self/exe); none when the system does not say.
    static std::optional<std::string> runningProgram();

    // The entry that starts `program`; none when the path cannot be started
    // safely (see above).
    static std::optional<std::string> entryText(const std::string& program, const std::string& displayName);
    // `argument` as one argument of an Exec line: quoted, and escaped both
    // for the quotes and for the key file's string rules.
    static std::string execArgument(const std::string& argument);
    // The status that an entry reading `text` stands for, its program
    // unchecked.
    static tray::StartAtLogin::Status statusOf(const std::string& text);
    // The program that the Exec line of an entry reading `text` starts,
    // past env and its NAME=value settings; none without an Exec line, or
    // with one that cannot be read that far.
    static std::optional<std::string> programOf(const std::string& text);

  private:
    const std::string entryPath_;
    const std::string program_;
    const std::string displayName_;
};

} // namespace quenmire::system
