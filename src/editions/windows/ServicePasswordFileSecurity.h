#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmire::windows::ServicePassword {

// The security descriptors that the password's folder and file are given,
// the check of one read back, and the texts that guide an administrator out
// of a folder that cannot be made private. Descriptors are SDDL text, read
// only as far as the check needs. Pure; any thread.
namespace FileSecurity {

// Owner Administrators; a protected DACL of full access for SYSTEM and
// Administrators only, inherited by what the folder holds.
inline constexpr const char* folderSDDL = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
inline constexpr const char* fileSDDL = "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";

// The part of a descriptor that the check reads.
struct Descriptor {
    struct Entry {
        std::string type;
        // Present only when the entry is a plain allow or deny entry.
        std::optional<std::string> sid;
        bool operator==(const Entry&) const = default;
    };
    struct ACL {
        bool isNull = false;
        std::vector<Entry> entries;
        bool operator==(const ACL&) const = default;
    };

    std::optional<std::string> owner;
    std::optional<ACL> dacl;

    bool operator==(const Descriptor&) const = default;

    // The descriptor in `sddl`; absent when the text cannot be read.
    static std::optional<Descriptor> read(std::string_view sddl);
    // Each consumes its value from the front of `text`; absent on a fault.
    static std::optional<std::string> sid(std::string_view& text);
    static std::optional<ACL> acl(std::string_view& text);
};

// What makes the descriptor unfit for the password file; absent when fit.
std::optional<std::string> problem(std::string_view sddl);
std::optional<std::string> owner(std::string_view sddl);
bool isSystemOrAdministrators(std::string_view sid);
// "Everyone (WD)", or the SID alone when it has no name here.
std::string name(std::string_view sid);

std::string lockFailureMessage(const std::string& path, const std::optional<std::string>& owner,
                               const std::string& caller, unsigned long windowsError,
                               const std::string& asideSuffix);
std::string reparsePointMessage(const std::string& path);

} // namespace FileSecurity

} // namespace quenmire::windows::ServicePassword
