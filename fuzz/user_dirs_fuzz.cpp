// The reader of `user-dirs.dirs`: the desktop folder from the file's text,
// and every line on its own as the reader takes it and shows it in a note.

#include "support/XDGUserDirs.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace quenmire::support;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace UserDirs = quenmire::support::XDGUserDirs;
    const std::string text(reinterpret_cast<const char*>(data), size);
    UserDirs::DesktopDirectory desktop = UserDirs::desktopDirectory(text, "/home/fuzz");
    // A folder found is an absolute path.
    if (desktop.path && !desktop.path->starts_with('/')) std::abort();
    for (const UserDirs::IgnoredLine& line : desktop.ignored)
        UserDirs::shown(line.text);

    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        UserDirs::value(line, "/home/fuzz");
        UserDirs::shown(line);
        start = end + 1;
    }
    return 0;
}
