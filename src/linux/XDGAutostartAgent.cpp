/*
 * Registers a program to start at login by writing a desktop entry into the autostart directory,
 * and reads that entry back to tell its state. registerAgent() builds the text with entryText()
 * and replaces the file; status() reads it with a size limit and leaves the judgement to
 * statusOf(). No state is kept in the object besides the path, program and name, so changes made
 * to the file by others show at the next status().
 */
#include "linux/XDGAutostartAgent.h"

#include "editions/BoundedRead.h"
#include "support/PrivateFile.h"
#include "support/Unicode.h"

#include <cerrno>
#include <filesystem>
#include <sstream>

#include <unistd.h>

namespace RemoteFramebufferServer {

namespace {

using MacLoginAgent::Failure;
using MacLoginAgent::Status;

// The variable that tells a launch by the login agent from one by a person.
constexpr const char* launchedByAgent = "QUENMIRE_SERVER_LAUNCHED_BY=agent";

// Far more than any entry holds; a larger file is not an entry of ours.
constexpr std::size_t maximumEntryBytes = 64 * 1024;

Failure systemFailure(int error) {
    return Failure::from(Failure::posixDomain, error);
}

// The carriage return is trimmed at the end only, for lines that end in CR LF.
std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

XDGAutostartAgent::XDGAutostartAgent(std::string configHome, std::string identifier, std::string program,
                                     std::string displayName)
    : entryPath_(configHome + "/autostart/" + identifier + ".desktop"), program_(std::move(program)),
      displayName_(std::move(displayName)) {}

// Escapes in two layers, the quoting first and the key file second, because a reader undoes them
// in the opposite order. A dollar sign becomes \$ and then \\$; one backslash ends up as four.
std::string XDGAutostartAgent::execArgument(const std::string& argument) {
    // Inside double quotes these four keep their meaning unless escaped.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The key file's string escapes are undone before the quotes are read,
    // and a lone '%' would start a field code.
    std::string escaped;
    for (char c : quoted) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '%':
            escaped += "%%";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::optional<std::string> XDGAutostartAgent::entryText(const std::string& program,
                                                        const std::string& displayName) {
    // The path must be absolute. env would take an argument containing "=" as another variable and
    // not as the program, and a path that is not valid UTF-8 would be altered by repair and name
    // another file.
    if (!program.starts_with("/") || program.find('=') != std::string::npos ||
        Support::repairedUTF8(program) != program)
        return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           displayName +
           "\n"
           "Exec=env " +
           std::string(launchedByAgent) + " " + execArgument(program) +
           "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Follows the kernel's link to the running executable, and gives none when the link cannot be
// read.
std::optional<std::string> XDGAutostartAgent::runningProgram() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !path.is_absolute()) return std::nullopt;
    return path.string();
}

// Only keys inside the [Desktop Entry] group count, so an Exec in another group is ignored. Either
// switch turns the entry off, and no later line turns it on again.
Status XDGAutostartAgent::statusOf(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    bool inEntry = false;
    bool hasExec = false;
    bool switchedOff = false;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line.starts_with("#")) continue;
        if (line.starts_with("[")) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!inEntry || equals == std::string::npos) continue;
        std::string key = trimmed(line.substr(0, equals));
        std::string value = trimmed(line.substr(equals + 1));
        // The last Exec line decides, so an empty one after a filled one leaves the entry without
        // a command.
        if (key == "Exec")
            hasExec = !value.empty();
        else if (key == "Hidden" && value == "true")
            switchedOff = true;
        else if (key == "X-GNOME-Autostart-enabled" && value == "false")
            switchedOff = true;
    }
    // Tested first: an entry with no command is reported as not found even if it is also switched
    // off.
    if (!hasExec) return Status::notFound();
    return switchedOff ? Status::requiresApproval() : Status::enabled();
}

Status XDGAutostartAgent::status() {
    // Read on the tray's main thread at launch: whatever stands at the
    // entry's path must not hang it or grow it.
    const auto read = readRegularFile(entryPath_, maximumEntryBytes);
    // Only a missing file means not registered. Any other failed read, such as one over the size
    // limit, means something is there that cannot serve as an entry.
    if (const auto* failure = std::get_if<BoundedReadFailure>(&read))
        return *failure == BoundedReadFailure::missing ? Status::notRegistered() : Status::notFound();
    const auto& bytes = std::get<std::vector<std::uint8_t>>(read);
    return statusOf(std::string(bytes.begin(), bytes.end()));
}

std::optional<Failure> XDGAutostartAgent::registerAgent() {
    auto text = entryText(program_, displayName_);
    if (!text) return Failure::named(Failure::Named::invalidPlist);
    try {
        Support::PrivateFile::replace(entryPath_, *text);
    } catch (const Support::PrivateFile::WriteError& error) {
        // An error number of zero would read as success, so EINVAL stands in for it.
        return systemFailure(error.error() != 0 ? error.error() : EINVAL);
    }
    return std::nullopt;
}

std::optional<Failure> XDGAutostartAgent::unregister() {
    // A file already gone counts as success, so unregistering twice does no harm.
    if (::unlink(entryPath_.c_str()) != 0 && errno != ENOENT) return systemFailure(errno);
    return std::nullopt;
}

// The completion may be empty; otherwise it runs on the caller's thread before this returns, so a
// caller must not hold a lock that it needs.
void XDGAutostartAgent::unregister(Completion completion) {
    auto failure = unregister();
    if (completion) completion(failure);
}

} // namespace RemoteFramebufferServer
