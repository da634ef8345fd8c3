#pragma once

// Neither program uses this: a record that a viewer built on this code keeps and reads.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmire::unwired {

// What a viewer reads from the file drop's success reply, the full path
// under which the server saved a file: the saved name, the folder, and
// whether that folder is a Desktop. The server may run on a Unix system or
// on Windows, so both kinds of path are read. A plain value; any thread.
struct FileDropReceipt {
    std::string name;
    std::string folder;
    bool isDesktop = false;

    bool operator==(const FileDropReceipt&) const = default;

    // The receipt of a reply; none for a reply that is empty, holds a control
    // or bidirectional formatting character, has no "/" or "\", or whose
    // last piece is empty, "." or "..", or longer than 255 characters.
    // Ill-formed UTF-8 is read with U+FFFD in its place.
    static std::optional<FileDropReceipt> fromReply(std::string_view reply);

    // The note for the user: "Sent report.pdf to the Desktop", or, when the
    // server saved the file under another name than `sentName`, "Saved as
    // report (2).pdf on the Desktop".
    std::string note(const std::string& sentName) const;
    // "Sent 3 files to the Desktop" for two or more receipts, all read and all
    // in one folder; none otherwise.
    static std::optional<std::string> note(const std::vector<std::optional<FileDropReceipt>>& sentFiles);

    // Whether a path is a Windows one: after one leading "/", a drive letter,
    // ":" and a separator; or two backslashes at the start (a network path).
    static bool isWindowsPath(std::u32string_view path);
};

} // namespace quenmire::unwired
