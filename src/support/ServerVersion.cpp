/*
 * Words the product's version and the system it runs on. startLine joins commandLine with the text
 * from system, and system gathers the os-release text and the kernel release but leaves the choice
 * between them to systemFrom, which works on its arguments alone. In between, prettyName finds the
 * one assignment that matters and unquoted strips its quotes. Nothing is kept between calls, so
 * each call to system reads the files again.
 */
#include "support/ServerVersion.h"

#include <sys/utsname.h>

#include <fstream>
#include <iterator>

namespace quenmire::support::ServerVersion {

namespace {

// os-release is a few hundred bytes; anything past this is not one.
constexpr std::size_t osReleaseLimit = 65536;

// None means the file could not be opened; an empty file gives an empty text. Reading stops at the
// limit without an error, so a longer file comes back as its first 65536 bytes.
std::optional<std::string> readSmallFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char c;
    while (text.size() < osReleaseLimit && in.get(c))
        text += c;
    return text;
}

// An os-release value: plain, or in double or single quotes; inside double
// quotes a backslash escapes the next character.
std::string unquoted(std::string_view value) {
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) return std::string(value);
    char quote = value.front();
    std::string text;
    for (std::size_t i = 1; i < value.size(); ++i) {
        char c = value[i];
        // The closing quote ends the value and the rest of the line is dropped; without a closing
        // quote the value runs to the end of the line.
        if (c == quote) break;
        // A backslash that is the very last byte has nothing to escape and is kept.
        if (quote == '"' && c == '\\' && i + 1 < value.size()) c = value[++i];
        text += c;
    }
    return text;
}

} // namespace

std::optional<std::string> stamped() {
#ifdef QUENMIRE_STAMPED_VERSION
    return std::string(QUENMIRE_STAMPED_VERSION);
#else
    return std::nullopt;
#endif
}

std::string shown(const std::optional<std::string>& version) {
    return "Version " + version.value_or("unknown");
}

std::string commandLine(const std::optional<std::string>& version) {
    return std::string(productName) + (version ? " " + *version : " (version unknown)");
}

std::optional<std::string> prettyName(std::string_view osRelease) {
    std::optional<std::string> found;
    while (!osRelease.empty()) {
        std::size_t end = osRelease.find('\n');
        std::string_view line = osRelease.substr(0, end);
        // A last line without a newline has end == npos, and npos + 1 wraps to 0: nothing would be
        // removed and the loop would never end.
        osRelease.remove_prefix(end == std::string_view::npos ? osRelease.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        constexpr std::string_view key = "PRETTY_NAME=";
        // A later assignment replaces an earlier one, as it would in a shell, so an empty last one
        // gives none.
        if (line.substr(0, key.size()) == key) found = unquoted(line.substr(key.size()));
    }
    if (found && found->empty()) return std::nullopt;
    return found;
}

std::string systemFrom(const std::optional<std::string>& osRelease,
                       const std::optional<std::string>& kernelRelease) {
    auto pretty = osRelease ? prettyName(*osRelease) : std::nullopt;
    if (pretty) return "Linux " + *pretty;
    if (kernelRelease && !kernelRelease->empty()) return "Linux " + *kernelRelease;
    return "Linux";
}

std::string system() {
    auto text = readSmallFile("/etc/os-release");
    if (!text) text = readSmallFile("/usr/lib/os-release");
    std::optional<std::string> kernel;
    struct utsname names {};
    if (uname(&names) == 0) kernel = names.release;
    return systemFrom(text, kernel);
}

std::string startLine(const std::string& word, const std::optional<std::string>& version) {
    return commandLine(version) + " " + word + ", on " + system();
}

} // namespace quenmire::support::ServerVersion
