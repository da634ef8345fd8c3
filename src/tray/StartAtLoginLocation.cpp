/*
 * Sorts the place a program runs from into a few kinds by its path alone. Both paths are first
 * brought to one plain form by `resolved`, so that the prefix tests in `location` can compare
 * text; the disk is not consulted and links are not followed.
 */
#include "tray/StartAtLogin.h"
#include "tray/Uses.h"

namespace quenmire::tray::StartAtLogin {

// "/a/./b//../c/" gives "/a/c". A relative path comes out as if it began at the root, and an empty
// one as "/".
std::string resolved(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (part == "..") {
            // At the root there is nothing to go up from, so a further ".." is dropped.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = slash + 1;
    }
    std::string joined;
    for (const auto& part : parts)
        joined += "/" + part;
    return joined.empty() ? "/" : joined;
}

Location location(const std::string& bundlePath, const std::string& homeDirectory) {
    const std::string bundle = resolved(bundlePath);
    const std::string home = resolved(homeDirectory);
    // Tested before the prefixes, so it wins wherever in the path the folder appears.
    if (bundle.find("/AppTranslocation/") != std::string::npos) return Location::translocated;
    if (bundle.starts_with("/Volumes/")) return Location::anotherVolume;
    if (bundle.starts_with("/Applications/")) return Location::applications;
    if (home == "/") return Location::elsewhere;
    // The closing slash keeps a sibling such as "/Users/me/ApplicationsOld/" from matching.
    if (bundle.starts_with(home + "/Applications/")) return Location::userApplications;
    return Location::elsewhere;
}

} // namespace quenmire::tray::StartAtLogin
