#include "system/XDGAutostartAgent.h"

#include "support/BoundedRead.h"
#include "support/PrivateFile.h"
#include "support/Unicode.h"
#include "tray/StartAtLogin.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmire::system {

using support::BoundedReadFailure;
using support::readRegularFile;

namespace {

using tray::StartAtLogin::Failure;
using tray::StartAtLogin::Status;

// The variable that tells a launch by the start-at-login entry from one by a person.
constexpr const char* launchedByAgent = "QUENMIRE_SERVER_LAUNCHED_BY=agent";

// Far more than any entry holds; a larger file is not an entry of ours.
constexpr std::size_t maximumEntryBytes = 64 * 1024;

Failure systemFailure(int error) {
    return Failure::from(Failure::posixDomain, error);
}

// Whether the desktop could start `program`. A bare name is looked up in
// the session's PATH, which only the desktop knows, so it counts as one.
bool runnable(const std::string& program) {
    if (!program.starts_with("/")) return true;
    struct stat file {};
    return ::stat(program.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
           ::access(program.c_str(), X_OK) == 0;
}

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
    if (!program.starts_with("/") || program.find('=') != std::string::npos ||
        support::repairedUTF8(program) != program)
        return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           displayName +
           "\n"
           "Exec=env " +
           std::string(launchedByAgent) + " " + execArgument(program) +
           "\n"
           "Icon=" +
           tray::StartAtLogin::applicationId +
           "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> XDGAutostartAgent::runningProgram() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !path.is_absolute()) return std::nullopt;
    return path.string();
}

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
        if (key == "Exec")
            hasExec = !value.empty();
        else if (key == "Hidden" && value == "true")
            switchedOff = true;
        else if (key == "X-GNOME-Autostart-enabled" && value == "false")
            switchedOff = true;
    }
    if (!hasExec) return Status::notFound();
    return switchedOff ? Status::requiresApproval() : Status::enabled();
}

std::optional<std::string> XDGAutostartAgent::programOf(const std::string& text) {
    // Read as GLib's desktop entries read it: the key file's string, split
    // as a shell would without running one, then "%%" made "%".
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    gchar* exec = g_key_file_get_string(file.get(), "Desktop Entry", "Exec", nullptr);
    if (!exec) return std::nullopt;
    gchar** argv = nullptr;
    const bool split = g_shell_parse_argv(exec, nullptr, &argv, nullptr);
    g_free(exec);
    if (!split) return std::nullopt;
    std::vector<std::string> words;
    for (gchar** word = argv; *word; ++word)
        words.emplace_back(*word);
    g_strfreev(argv);

    std::size_t at = 0;
    if (!words.empty() && std::filesystem::path(words[0]).filename() == "env") {
        ++at;
        while (at < words.size() && !words[at].starts_with("-") && words[at].find('=') != std::string::npos)
            ++at;
        // env's own options would need env's own reading.
        if (at < words.size() && words[at].starts_with("-")) return std::nullopt;
    }
    if (at >= words.size()) return std::nullopt;
    std::string program = words[at];
    for (auto percent = program.find("%%"); percent != std::string::npos;
         percent = program.find("%%", percent + 1))
        program.erase(percent, 1);
    return program;
}

Status XDGAutostartAgent::status() {
    // Read on the tray's main thread at launch: whatever stands at the
    // entry's path must not hang it or grow it.
    const auto read = readRegularFile(entryPath_, maximumEntryBytes);
    if (const auto* failure = std::get_if<BoundedReadFailure>(&read))
        return *failure == BoundedReadFailure::missing ? Status::notRegistered() : Status::notFound();
    const auto& bytes = std::get<std::vector<std::uint8_t>>(read);
    const std::string text(bytes.begin(), bytes.end());
    const Status status = statusOf(text);
    if (status != Status::enabled()) return status;
    const std::optional<std::string> program = programOf(text);
    return program && !runnable(*program) ? Status::notFound() : status;
}

std::optional<Failure> XDGAutostartAgent::registerEntry() {
    auto text = entryText(program_, displayName_);
    if (!text) return Failure::named(Failure::Named::invalidPlist);
    try {
        support::PrivateFile::replace(entryPath_, *text);
    } catch (const support::PrivateFile::WriteError& error) {
        return systemFailure(error.error() != 0 ? error.error() : EINVAL);
    }
    return std::nullopt;
}

std::optional<Failure> XDGAutostartAgent::unregister() {
    if (::unlink(entryPath_.c_str()) != 0 && errno != ENOENT) return systemFailure(errno);
    return std::nullopt;
}

void XDGAutostartAgent::unregister(Completion completion) {
    auto failure = unregister();
    if (completion) completion(failure);
}

} // namespace quenmire::system
