#pragma once

#include <optional>
#include <string>

namespace quenmire::tray {

// Where the tray finds the guide page and how it asks for it to be opened.
// The page is installed with the program, in the documentation folder of
// the same install: the tray looks for it from where its own executable
// lies, so that a copy installed under any prefix opens its own guide, and
// a copy that was never installed finds none. Pure functions; any thread.
namespace GuidePage {

// The page's file name: the guide's name and extension ("Guide.html").
std::string fileName();

// The documentation folder that lies `fromProgramFolder` (a relative path,
// "../share/doc/quenmire-server") away from the folder holding `program`;
// none when `program` is not an absolute path, for then there is no place
// to start from.
std::optional<std::string> folderBeside(const std::string& program, const std::string& fromProgramFolder);

// The page in `folder`.
std::string path(const std::string& folder);

// The file:// address of the absolute path `path`, which the desktop's
// opener takes: every byte but the letters, digits, "-", ".", "_", "~" and
// "/" percent-encoded, so that spaces, "#", "?", "%" and names that are not
// ASCII reach the opener as the same file.
std::string fileAddress(const std::string& path);

} // namespace GuidePage

} // namespace quenmire::tray
