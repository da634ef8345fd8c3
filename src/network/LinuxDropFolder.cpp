/*
 * Chooses between refusing every drop and asking XDGUserDirs for a folder, by whether a home
 * folder or an absolute QUENMIRE_FT_DIR is there.
 */
#include "network/LinuxDropFolder.h"

namespace quenmire::network {

using support::Environment;
using support::homeFolder;
using support::HomeLookup;

LinuxDropFolder LinuxDropFolder::choose(const Environment& environment, const HomeLookup& home,
                                        const support::XDGUserDirs::Read& read,
                                        const support::XDGUserDirs::IsDirectory& isDirectory) {
    const auto folder = homeFolder(environment, home);
    const auto named = environment.find("QUENMIRE_FT_DIR");
    const bool namedAbsolute = named != environment.end() && named->second.starts_with("/");
    if (!folder && !namedAbsolute) return {std::nullopt, {noHomeNote}, noHomeRefusal, std::nullopt};
    // An empty home reaches this call only together with an absolute QUENMIRE_FT_DIR; the `home`
    // returned stays absent in that case.
    auto chosen = support::XDGUserDirs::dropFolder(environment, folder.value_or(""), read, isDirectory);
    return {std::move(chosen.folder), std::move(chosen.notes), std::nullopt, folder};
}

} // namespace quenmire::network
