#include "tray/GuidePage.h"

#include "tray/PanelDecisions.h"

#include <filesystem>

namespace quenmire::tray::GuidePage {

std::string fileName() {
    return std::string(PanelDecisions::guideName) + "." + PanelDecisions::guideExtension;
}

std::optional<std::string> folderBeside(const std::string& program, const std::string& fromProgramFolder) {
    const std::filesystem::path at(program);
    // A path ending in a slash names no program file, so it gives no folder either.
    if (!at.is_absolute() || !at.has_filename()) return std::nullopt;
    // Lexically, as the install laid the folders out: the program's own path
    // is already free of links.
    std::string folder = (at.parent_path() / fromProgramFolder).lexically_normal().string();
    // Normalizing keeps a trailing slash, so "/opt/bin/x" with "../share/" gives "/opt/share/",
    // cut to "/opt/share". The size check keeps the root "/" whole.
    if (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    return folder;
}

std::string path(const std::string& folder) {
    return (std::filesystem::path(folder) / fileName()).string();
}

std::string fileAddress(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string address = "file://";
    for (const char c : path) {
        // Unsigned, so that bytes above 0x7F do not become negative indexes into hex below.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                           byte == '~' || byte == '/';
        if (plain) {
            address += c;
        } else {
            // The high half of the byte comes first: a space, 0x20, becomes "%20".
            address += '%';
            address += hex[byte >> 4];
            address += hex[byte & 0x0F];
        }
    }
    return address;
}

} // namespace quenmire::tray::GuidePage
