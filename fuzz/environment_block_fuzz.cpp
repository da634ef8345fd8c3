// The environment block of another process (as /proc/<pid>/environ and the
// user manager give it: NAME=VALUE strings split at each NUL), parsed into
// the environment that the desktop finder reads.

#include "desktop/LinuxDesktopSession.h"
#include "desktop/X11DisplayName.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quenmire::desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace Session = quenmire::desktop::LinuxDesktopSession;
    std::vector<std::string> block;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        block.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    auto environment = Session::parse(block);
    for (const std::string& entry : block) {
        auto equals = entry.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        // A well-formed name is found, with a value from some string of the block.
        if (!environment.contains(entry.substr(0, equals))) std::abort();
    }
    for (const char* name : {"DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE", "HOME"}) {
        if (auto found = environment.find(name); found != environment.end())
            X11DisplayName::normalized(found->second);
    }
    return 0;
}
