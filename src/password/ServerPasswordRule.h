#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quenmire::password {

// The one rule for a sharing password, wherever one is read or written:
// printable UTF-8 text, 1 to 1024 bytes, with one trailing line break
// forgiven when reading. Pure functions; any thread may call them.
namespace ServerPasswordRule {

// The largest accepted length in bytes, after a trailing line break is
// dropped.
inline constexpr std::size_t maximumBytes = 1024;

// Why bytes are refused as a password.
enum class Problem { empty, controlCharacter, notUTF8, tooLong };

// The log form of a problem: its case name ("controlCharacter").
std::string description(Problem problem);
// The log form of a problem inside another value's description, with its
// type's path ("quenmire.password.ServerPasswordRule.Problem.empty").
std::string nestedDescription(Problem problem);

// The accepted password, or why the bytes are refused.
using Result = std::variant<std::string, Problem>;

// Applies the rule to bytes read from a file, a keyring or a prompt. A
// trailing "\n" or "\r\n" is dropped once; the rest must be non-empty, at
// most `maximumBytes`, free of control characters (below 0x20 and 0x7F) and
// well-formed UTF-8.
Result password(std::string_view bytes);
Result password(const std::vector<std::uint8_t>& bytes);

// For writers of a password given as text: the problem with the text, if
// any. Only text that the rule gives back unchanged may be stored, so a
// trailing line break, which reading would drop, is refused as
// `controlCharacter`.
std::optional<Problem> problemWriting(std::string_view password);

} // namespace ServerPasswordRule

} // namespace quenmire::password
