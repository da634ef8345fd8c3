#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace quenmire::windows::ServicePassword {

// The bytes piped into --set-service-password: one line of UTF-8 text. Each
// problem's message says that the stored password was not changed. Pure.
namespace Input {

inline constexpr std::size_t maximumBytes = 4096;

enum class Problem { empty, notUTF8, utf16, containsNUL, moreThanOneLine, tooLong };

// The password, or the first problem found.
std::variant<std::string, Problem> password(std::string_view bytes);
std::string message(Problem problem);

} // namespace Input

} // namespace quenmire::windows::ServicePassword
