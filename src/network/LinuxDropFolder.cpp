#include "network/Uses.h"
#include "network/LinuxDropFolder.h"

namespace quenmire::network {

LinuxDropFolder LinuxDropFolder::choose(const Environment& environment,
                                        const ServerPasswordFile::HomeLookup& home,
                                        const XDGUserDirs::Read& read,
                                        const XDGUserDirs::IsDirectory& isDirectory) {
    const auto homeFolder = ServerPasswordFile::homeFolder(environment, home);
    const auto named = environment.find("QUENMIRE_FT_DIR");
    const bool namedAbsolute = named != environment.end() && named->second.starts_with("/");
    if (!homeFolder && !namedAbsolute) return {std::nullopt, {noHomeNote}, noHomeRefusal};
    auto chosen = XDGUserDirs::dropFolder(environment, homeFolder.value_or(""), read, isDirectory);
    return {std::move(chosen.folder), std::move(chosen.notes), std::nullopt};
}

} // namespace quenmire::network
