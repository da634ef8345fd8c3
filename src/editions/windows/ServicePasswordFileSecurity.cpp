/*
 * Parses security descriptors in SDDL text and judges whether they keep the password file to
 * SYSTEM and Administrators. Descriptor::read() walks the text once, with sid() and acl() each
 * cutting what they understood off the front of the same view. problem() then checks the owner and
 * the DACL entries, and what the parser could not reduce to a plain entry is refused. The
 * remaining functions word the messages for an administrator.
 */
#include "editions/windows/ServicePasswordFileSecurity.h"

#include "support/Unicode.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quenmire::windows::ServicePassword::FileSecurity {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::vector<std::string> fields(std::string_view inside) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Runs one step past the end so that the last field is stored too. Empty fields are kept:
    // "A;;FA;;;SY" gives six, and empty text gives one, which is why entry() may take the first
    // without a check.
    for (std::size_t i = 0; i <= inside.size(); ++i) {
        if (i == inside.size() || inside[i] == ';') {
            out.emplace_back(inside.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

Descriptor::Entry entry(std::string_view inside) {
    std::vector<std::string> parts = fields(inside);
    Descriptor::Entry result{parts.front(), std::nullopt};
    // A plain entry has exactly six fields, the SID last. More fields or an inner parenthesis mean
    // an extra condition or data, which this parser does not interpret, so the SID stays absent
    // and problem() refuses the entry.
    bool plain = (result.type == "A" || result.type == "D") && parts.size() == 6 &&
                 inside.find('(') == std::string_view::npos;
    if (plain) {
        std::string_view field = parts[5];
        auto sid = Descriptor::sid(field);
        // The SID must use up the whole field: "SYX" leaves "X" behind and is not accepted as SY.
        if (sid && field.empty()) result.sid = sid;
    }
    return result;
}

// Windows shows paths with backslashes.
std::string shown(const std::string& path) {
    // The path also goes into cmd commands, where a forward slash can be taken for the start of a
    // switch.
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// Keeps a path with spaces together as one argument in the commands shown.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

// Accepts a numeric SID or a two-letter alias. From "BAD:P" it takes "BA" and leaves "D:P", since
// SDDL puts nothing between one part and the next. The alias is not looked up, so two capitals of
// any kind pass here. On failure the text is left as it was.
std::optional<std::string> Descriptor::sid(std::string_view& text) {
    if (text.starts_with("S-")) {
        std::size_t end = 2;
        while (end < text.size() && (isDigit(text[end]) || text[end] == '-'))
            ++end;
        // Refuses "S-" with no number after it, and "S--".
        if (end == 2 || text[2] == '-') return std::nullopt;
        std::string value(text.substr(0, end));
        text.remove_prefix(end);
        return value;
    }
    if (text.size() >= 2 && isUpper(text[0]) && isUpper(text[1])) {
        std::string value(text.substr(0, 2));
        text.remove_prefix(2);
        return value;
    }
    return std::nullopt;
}

std::optional<Descriptor::ACL> Descriptor::acl(std::string_view& text) {
    ACL result;
    // Flags stand together without separators, so the list is tried again from its start after
    // each match: "PAI" is read as P, then AI.
    for (bool flag = true; flag;) {
        flag = false;
        for (std::string_view f : {"NO_ACCESS_CONTROL", "P", "AI", "AR"}) {
            if (text.starts_with(f)) {
                if (f == "NO_ACCESS_CONTROL") result.isNull = true;
                text.remove_prefix(f.size());
                flag = true;
                break;
            }
        }
    }
    while (text.starts_with("(")) {
        // Counting depth keeps an entry whole when it holds parentheses of its own; stopping at
        // the first closing one would cut it short.
        int depth = 0;
        std::size_t i = 0;
        for (; i < text.size(); ++i) {
            if (text[i] == '(') ++depth;
            if (text[i] == ')' && --depth == 0) break;
        }
        // The entry was never closed, so the whole descriptor is given up rather than judged on a
        // part of it.
        if (i == text.size()) return std::nullopt;
        result.entries.push_back(entry(text.substr(1, i - 1)));
        text.remove_prefix(i + 1);
    }
    // With no entries this is an empty ACL, which is not the same as an absent or null one. Text
    // left over is for read() to accept or refuse.
    return result;
}

std::optional<Descriptor> Descriptor::read(std::string_view text) {
    Descriptor result;
    std::string seen;
    while (!text.empty()) {
        if (text.size() < 2 || text[1] != ':') return std::nullopt;
        const char letter = text[0];
        // Each part may come once; a second owner or DACL would otherwise replace the first.
        if (std::string_view("OGDS").find(letter) == std::string_view::npos ||
            seen.find(letter) != std::string::npos)
            return std::nullopt;
        seen += letter;
        text.remove_prefix(2);
        if (letter == 'O' || letter == 'G') {
            auto value = sid(text);
            if (!value) return std::nullopt;
            if (letter == 'O') result.owner = value;
        } else {
            auto value = acl(text);
            if (!value) return std::nullopt;
            // The group and the SACL are parsed only to get past them, but a fault in either still
            // fails the read.
            if (letter == 'D') result.dacl = value;
        }
    }
    return result;
}

// SDDL can give the same account as an alias or as a number, so both forms of the two accounts are
// compared.
bool isSystemOrAdministrators(std::string_view sid) {
    const std::string u = upper(sid);
    return u == "SY" || u == "BA" || u == "S-1-5-18" || u == "S-1-5-32-544";
}

std::string name(std::string_view sid) {
    static const std::array<std::pair<const char*, const char*>, 11> names{{
        {"BU", "Users"},
        {"AU", "Authenticated Users"},
        {"WD", "Everyone"},
        {"IU", "interactive users"},
        {"BG", "Guests"},
        {"AN", "Anonymous"},
        {"CO", "Creator Owner"},
        {"OW", "Owner Rights"},
        {"LS", "Local Service"},
        {"NS", "Network Service"},
        {"NU", "network logons"},
    }};
    // Only the aliases above are translated; a numeric SID comes back unchanged.
    const std::string u = upper(sid);
    for (const auto& [alias, word] : names)
        if (u == alias) return std::string(word) + " (" + std::string(sid) + ")";
    return std::string(sid);
}

// Absent both when the text cannot be read and when it names no owner.
std::optional<std::string> owner(std::string_view sddl) {
    auto descriptor = Descriptor::read(sddl);
    return descriptor ? descriptor->owner : std::nullopt;
}

// Returns the first problem found, so the order of the checks decides the wording.
// "O:BAD:P(A;;FA;;;SY)(A;;FA;;;WD)" passes the owner and the SY entry, then yields "Everyone (WD)
// is allowed access to it".
std::optional<std::string> problem(std::string_view sddl) {
    auto descriptor = Descriptor::read(sddl);
    if (!descriptor) return "its security descriptor could not be read: " + std::string(sddl);
    if (!descriptor->owner) return std::string("it has no owner");
    if (!isSystemOrAdministrators(*descriptor->owner))
        return "it is owned by " + name(*descriptor->owner) + ", not by SYSTEM or Administrators";
    // A missing or null DACL lets everyone in, while an empty one grants nobody access and so
    // passes the loop below.
    if (!descriptor->dacl) return std::string("it has no DACL, so everyone has full access to it");
    if (descriptor->dacl->isNull) return std::string("its DACL is null, so everyone has full access to it");
    for (const auto& e : descriptor->dacl->entries) {
        const bool plain = e.sid && (e.type == "A" || e.type == "D");
        if (!plain)
            return "it has an access-control entry of a kind this check does not accept (" +
                   (e.type.empty() ? std::string("unreadable") : e.type) + ")";
        // Deny entries pass for any account, since they only take access away.
        if (e.type == "A" && !isSystemOrAdministrators(*e.sid))
            return name(*e.sid) + " is allowed access to it";
    }
    return std::nullopt;
}

std::string lockFailureMessage(const std::string& path, const std::optional<std::string>& folderOwner,
                               const std::string& caller, unsigned long windowsError,
                               const std::string& asideSuffix) {
    const std::string p = shown(path);
    std::string message = "could not make " + p + " private to SYSTEM and Administrators (Windows error " +
                          std::to_string(windowsError) + ")";
    // When the owner is expected, or is the caller, moving the folder aside would be wrong advice,
    // so only the error is reported. An owner that could not be read gets the full guidance.
    if (folderOwner && (isSystemOrAdministrators(*folderOwner) ||
                        support::asciiLowerCased(*folderOwner) == support::asciiLowerCased(caller)))
        return message;
    std::string last = "folder";
    std::size_t end = p.size();
    // Finds the last name in the path, stepping over trailing backslashes: "C:\Data\" gives
    // "Data". A path with no name in it keeps the word "folder".
    while (end > 0) {
        std::size_t start = p.rfind('\\', end - 1);
        std::size_t from = start == std::string::npos ? 0 : start + 1;
        if (end > from) {
            last = p.substr(from, end - from);
            break;
        }
        if (start == std::string::npos) break;
        end = start;
    }
    // A bare name without its directory, because ren takes only a name as its second argument.
    const std::string aside = last + ".removed-" + asideSuffix;
    message += ": " + (folderOwner ? "it is owned by " + name(*folderOwner)
                                   : std::string("who owns it could not be read"));
    message +=
        ". A folder here should be owned by SYSTEM or Administrators. If someone else created it, move it "
        "out "
        "of the way as an administrator and set the password again -- but first check whether it is a "
        "junction or symbolic link, which a recursive command would follow elsewhere: fsutil reparsepoint "
        "query " +
        quoted(p) +
        ". If that reports a reparse point, remove the link alone (this does not touch "
        "what it points at): cmd /c rmdir " +
        quoted(p) +
        ". Otherwise rename the folder, which moves it "
        "aside whatever it holds and changes neither its owner nor anything in it: cmd /c ren " +
        quoted(p) + " " + quoted(aside) +
        ". Type both with cmd /c, as shown, in PowerShell too: there rmdir and ren are "
        "PowerShell's own commands, which do not work the same way. The renamed folder is left as it is, to "
        "be looked at later. Windows does not rename a folder while a file in it is open; if ren fails for "
        "that, restart the PC and run ren again.";
    return message;
}

// Unlike lockFailureMessage(), this offers no rename, because the path is already known to be a
// link and removing the link is enough.
std::string reparsePointMessage(const std::string& path) {
    const std::string p = shown(path);
    return "could not store the service password: " + p +
           " is a junction or symbolic link (a reparse point), not a "
           "real folder. Refusing to write the password through it, because it may point to a directory "
           "someone "
           "else controls. If someone else created it, remove the link as an administrator -- without "
           "following "
           "it -- and set the password again: fsutil reparsepoint query " +
           quoted(p) +
           " to see where it points, "
           "then cmd /c rmdir " +
           quoted(p) +
           " to remove the link alone (this does not touch what it points at). "
           "Type it with cmd /c, as shown, in PowerShell too: there rmdir is PowerShell's own Remove-Item, "
           "which "
           "does not work the same way.";
}

} // namespace quenmire::windows::ServicePassword::FileSecurity
