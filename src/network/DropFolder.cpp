/*
 * Names the hidden part files of transfers and clears out the ones left behind. The cleanup
 * removes only names that isPartName() recognises, so the form that freshPartName() writes and the
 * form checked here must change together.
 */
#include "network/DropFolder.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace quenmire::network::DropFolder {

std::string freshPartName(const support::RandomSource& random) {
    std::vector<std::uint8_t> bytes = random(16);
    if (bytes.size() != 16) throw support::RandomBytesError("the source gave the wrong number of bytes");
    // The masks keep the random low bits and fix the high ones: a byte of FF becomes 4F here and
    // BF in the variant byte.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uuid;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A dash before bytes 4, 6, 8 and 10 gives groups of 8, 4, 4, 4 and 12 digits, which puts
        // the dashes at text positions 8, 13, 18 and 23, where isUUIDText() looks for them.
        if (i == 4 || i == 6 || i == 8 || i == 10) uuid += '-';
        uuid += hex[bytes[i] >> 4];
        uuid += hex[bytes[i] & 0x0F];
    }
    return std::string(partPrefix) + uuid + std::string(partSuffix);
}

bool isUUIDText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool isPartName(std::string_view name) {
    if (name.size() < partPrefix.size() + partSuffix.size()) return false;
    if (!name.starts_with(partPrefix) || !name.ends_with(partSuffix)) return false;
    return isUUIDText(name.substr(partPrefix.size(), name.size() - partPrefix.size() - partSuffix.size()));
}

void removeOrphanedParts(const std::string& folder, double now) {
    namespace fs = std::filesystem;
    // Names are gathered first, so nothing is removed while the folder is still being read.
    std::vector<std::string> parts;
    std::error_code error;
    for (fs::directory_iterator entries(folder, error); !error && entries != fs::directory_iterator();
         entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (isPartName(name)) parts.push_back(std::move(name));
    }
    for (const std::string& name : parts) {
        std::string path = folder + "/" + name;
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) continue;
        double modified =
            static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
        // An age of exactly 3600 seconds is kept, as is a file whose time lies in the future,
        // since its age is negative.
        if (now - modified <= 3600) continue;
        // remove_all takes a symbolic link itself away, never what it points to.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

} // namespace quenmire::network::DropFolder
