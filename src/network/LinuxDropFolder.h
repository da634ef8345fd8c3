#pragma once

#include "support/Environment.h"
#include "support/HomeFolder.h"
#include "support/XDGUserDirs.h"

#include <optional>
#include <string>
#include <vector>

namespace quenmire::network {

// Where quenmire-server saves the files that viewers drop: the folder that
// the XDG user directories name (XDGUserDirs), with the notes for the log.
// Without a home folder (HOME unset or relative, and none in the password
// database) there is nowhere sound to save them, unless QUENMIRE_FT_DIR
// names an absolute folder: then every drop is refused, and the start says
// why, rather than saving into "/Desktop". A value; any thread.
struct LinuxDropFolder {
    static constexpr const char* noHomeNote = "dropped files cannot be saved: HOME is not set to an absolute "
                                              "path, and this user has no home directory "
                                              "in the password database, so every dropped file is refused "
                                              "(QUENMIRE_FT_DIR can name a folder for them)";
    static constexpr const char* noHomeRefusal = "this computer\u2019s server has no folder to save dropped "
                                                 "files in, so it takes no files until someone at "
                                                 "the computer gives it one";

    // The folder; none when every drop is refused.
    std::optional<std::string> folder;
    // Lines for the log, once at the start.
    std::vector<std::string> notes;
    // The text every drop is refused with; none when drops are taken.
    std::optional<std::string> refusal;
    // The user's home folder, for the leading-dot rule; none without one.
    std::optional<std::string> home;

    bool operator==(const LinuxDropFolder&) const = default;

    static LinuxDropFolder
    choose(const support::Environment& environment,
           const support::HomeLookup& home = support::passwordDatabaseHome,
           const support::XDGUserDirs::Read& read = support::XDGUserDirs::read,
           const support::XDGUserDirs::IsDirectory& isDirectory = support::XDGUserDirs::isDirectory);
};

} // namespace quenmire::network
