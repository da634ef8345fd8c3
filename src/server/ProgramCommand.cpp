/*
 * Works out what to type to run this program and rewrites log lines to match. `ofThisProgram`
 * reads the process's own path and PATH and hands both to `choose`, which keeps the bare name or
 * returns the quoted path. `said` then puts that choice into the command phrases of a line.
 */
#include "server/ProgramCommand.h"

#include <filesystem>
#include <string_view>

#include <unistd.h>

namespace quenmire::server {

namespace {

// `path` as one shell word.
std::string shellWord(const std::string& path) {
    bool plain = !path.empty();
    for (const char c : path) {
        // A character outside this list may mean something to a shell, so a single one gets the
        // whole path quoted.
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' ||
                          c == '@' || c == '%';
        plain = plain && safe;
    }
    if (plain) return path;
    std::string word = "'";
    for (const char c : path) {
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and reopens them: `/opt/it's` becomes `'/opt/it'\''s'`.
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

// Canonical form resolves symlinks, so a link on PATH compares equal to the real file it leads to.
std::optional<std::string> resolvedExecutable(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error || !std::filesystem::is_regular_file(resolved, error)) return std::nullopt;
    if (::access(resolved.c_str(), X_OK) != 0) return std::nullopt;
    return resolved.string();
}

} // namespace

ProgramCommand ProgramCommand::ofThisProgram(const support::Environment& environment) {
    std::optional<std::string> self;
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) self = exe.string();
    // A program replaced on disk while it runs (an upgrade) is named by the
    // path its replacement now has.
    constexpr std::string_view replaced = " (deleted)";
    if (self && self->ends_with(replaced)) self->resize(self->size() - replaced.size());
    const auto path = environment.find("PATH");
    return choose(self, path == environment.end() ? std::nullopt : std::optional<std::string>(path->second),
                  resolvedExecutable);
}

ProgramCommand
ProgramCommand::choose(const std::optional<std::string>& self, const std::optional<std::string>& pathList,
                       const std::function<std::optional<std::string>(const std::string&)>& resolve) {
    // Without an absolute path there is nothing better to offer, so the default name stands.
    if (!self || self->empty() || self->front() != '/') return {};
    if (pathList) {
        // The shell runs the first match along PATH; an empty entry or a
        // relative one depends on where the person stands, so it is passed
        // over.
        std::size_t at = 0;
        // `<=` lets the last entry end the loop: for "/bin", `end` is 4 and `at` becomes 5.
        while (at <= pathList->size()) {
            std::size_t end = pathList->find(':', at);
            if (end == std::string::npos) end = pathList->size();
            const std::string folder = pathList->substr(at, end - at);
            at = end + 1;
            if (folder.empty() || folder.front() != '/') continue;
            if (const auto found = resolve(folder + "/" + name)) {
                if (*found == *self) return {};
                // A different program comes first under this name, so later folders cannot matter
                // and the full path is needed.
                break;
            }
        }
    }
    return {shellWord(*self)};
}

std::string ProgramCommand::said(const std::string& line) const {
    if (program == name) return line;
    const std::string named = name;
    // The program's name in passing ("quenmire-server does not read") stays.
    const std::pair<std::string, std::string> replaced[] = {
        {named + " --setup", program + " --setup"},
        {"run " + named + " again", "run " + program + " again"},
        {"start " + named + " again", "start " + program + " again"},
    };
    std::string out = line;
    for (const auto& [from, to] : replaced) {
        // Searching resumes after the inserted text, because a path such as `/opt/quenmire-server`
        // contains the name itself and would otherwise match forever.
        for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
    }
    return out;
}

} // namespace quenmire::server
