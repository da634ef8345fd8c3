/*
 * Cuts the path in a server's reply into a saved name and a folder, and words notes for the user
 * from them. fromReply repairs and checks the text, splits it at the last separator and brings a
 * Windows folder to one spelling; the notes read only the stored fields. The note for several
 * files compares folders as strings, so it relies on that one spelling.
 */
#include "unwired/FileDropReceipt.h"

#include "support/Unicode.h"

#include <algorithm>

namespace quenmire::unwired {

namespace {

// These are the C0 controls, DEL with the C1 controls, then the bidirectional embeddings,
// overrides and isolates. The name and folder end up inside a sentence, which such characters
// could break or reorder.
bool isControlOrBidi(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool isASCIILetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The pieces of a path between its separators, empty ones left out.
std::vector<std::string> pieces(const std::string& path) {
    std::vector<std::string> found;
    std::string piece;
    for (char c : path) {
        if (isSeparator(c)) {
            if (!piece.empty()) found.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The last piece has no separator after it, so the loop leaves it unsaved.
    if (!piece.empty()) found.push_back(piece);
    return found;
}

std::string folderWords(const FileDropReceipt& receipt) {
    return receipt.isDesktop ? "the Desktop" : receipt.folder;
}

} // namespace

std::optional<FileDropReceipt> FileDropReceipt::fromReply(std::string_view reply) {
    // Separators are ASCII, so the path is cut as bytes; the checks that
    // concern characters look at its code points.
    const std::string text = support::repairedUTF8(reply);
    const std::u32string scalars = support::codePoints(text);
    if (scalars.empty() || std::any_of(scalars.begin(), scalars.end(), isControlOrBidi)) return std::nullopt;

    const std::size_t separator = text.find_last_of("/\\");
    if (separator == std::string::npos) return std::nullopt;
    std::string name = text.substr(separator + 1);
    // The limit counts code points, not bytes, so a name of 255 two-byte characters passes.
    if (name.empty() || name == "." || name == ".." || support::codePoints(name).size() > 255)
        return std::nullopt;

    std::string folder = text.substr(0, separator);
    // Asked of the whole path, because the folder of "C:\a.txt" is just "C:" and lacks the
    // separator the test wants.
    const bool windows = isWindowsPath(scalars);
    if (windows) {
        // "/C:/Users/a.txt" has the folder "/C:/Users" here, which becomes "C:\Users".
        if (folder.starts_with('/')) folder.erase(0, 1);
        std::replace(folder.begin(), folder.end(), '/', '\\');
    }
    const std::vector<std::string> folderPieces = pieces(folder);
    if (folderPieces.empty()) {
        // The file lies in the root.
        folder = std::string(1, text[separator]);
    } else if (windows && folder.size() == 2 && isASCIILetter(static_cast<unsigned char>(folder[0])) &&
               folder[1] == ':') {
        folder += '\\'; // "C:" alone is the current folder of the drive; the root is meant
    }
    // The match is exact in case, and empty pieces are skipped, so "/home/u/Desktop//a.txt" still
    // counts.
    const bool isDesktop = !folderPieces.empty() && folderPieces.back() == "Desktop";
    return FileDropReceipt{std::move(name), std::move(folder), isDesktop};
}

std::string FileDropReceipt::note(const std::string& sentName) const {
    if (name == sentName) return "Sent " + name + " to " + folderWords(*this);
    return "Saved as " + name + (isDesktop ? " on " : " in ") + folderWords(*this);
}

std::optional<std::string>
FileDropReceipt::note(const std::vector<std::optional<FileDropReceipt>>& sentFiles) {
    // The first receipt must exist before its folder is taken as the one to match.
    if (sentFiles.size() < 2 || !sentFiles.front()) return std::nullopt;
    const std::string& folder = sentFiles.front()->folder;
    for (const auto& receipt : sentFiles)
        if (!receipt || receipt->folder != folder) return std::nullopt;
    return "Sent " + std::to_string(sentFiles.size()) + " files to " + folderWords(*sentFiles.front());
}

bool FileDropReceipt::isWindowsPath(std::u32string_view path) {
    if (path.starts_with(U"\\\\")) return true;
    if (path.starts_with(U'/')) path.remove_prefix(1);
    // The length test comes first, as it guards the reads up to path[2]; "C:a.txt" is refused
    // there for want of a separator.
    return path.size() > 2 && isASCIILetter(path[0]) && path[1] == U':' &&
           (path[2] == U'/' || path[2] == U'\\');
}

} // namespace quenmire::unwired
